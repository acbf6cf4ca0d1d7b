// The instrument half at work: in a private mount and network namespace whose /tmp and /sdcard are
// folders of the run's own, with a redis-server of its own for the logger, it runs rangeprobe on the
// simulated board for a few measurement cycles, storing each scan in the data directory, then dirlist
// on that directory, and tells, a line a step, what was measured, what was stored, what the logger wrote
// to Redis and where everything is. Everything it started stops at the end and on Ctrl-C.
//
//   instrument-example [--seconds N] [--help]
//
// Its files go into $TAV_EXAMPLE_HOME, by default the folder example-instrument beside the build's bin.

#include "InstrumentRun.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

const char* const c_usage =
    "Usage: %s [--seconds N] [--help]\n"
    "  Runs rangeprobe on the simulated board in a namespace of its own (its /tmp and /sdcard are\n"
    "  folders of the run), storing into the data directory, then dirlist on it, with a redis-server\n"
    "  of its own for the logger, and tells what was measured, stored and logged.\n"
    "  --seconds N  measure for N seconds (cycle after cycle), then list and stop; without it, a few\n"
    "               cycles\n"
    "  --help       this text\n";

void printUsage(std::ostream& out, const char* program)
{
    char text[1024];
    std::snprintf(text, sizeof text, c_usage, program);
    out << text;
}

} // namespace

int main(int argc, char** argv)
{
    tgx::example::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            printUsage(std::cout, argv[0]);
            return 0;
        }
        std::string value;
        if (argument == "--seconds" && i + 1 < argc) {
            value = argv[++i];
        } else if (argument.rfind("--seconds=", 0) == 0) {
            value = argument.substr(std::strlen("--seconds="));
        } else {
            std::cerr << argv[0] << ": unknown option '" << argument << "'\n";
            printUsage(std::cerr, argv[0]);
            return 2;
        }
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || value[0] == '-' || seconds == 0 || seconds > 86400) {
            std::cerr << argv[0] << ": --seconds wants a whole number of 1 to 86400, not '" << value << "'\n";
            printUsage(std::cerr, argv[0]);
            return 2;
        }
        options.seconds = static_cast<unsigned>(seconds);
    }
    const char* home = std::getenv("TAV_EXAMPLE_HOME");
    options.home = home != nullptr && *home != '\0' ? home : "";
    return tgx::example::runInstrument(options);
}
