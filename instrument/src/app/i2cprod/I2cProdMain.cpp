#include "i2cprod/SepFrame.h"
#include "i2cprod/SepProbe.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* c_version = "0.2.1";

void usage(const char* program)
{
    std::printf("i2cprod %s\n", c_version);
    std::printf(
        "%s [-d] [-n] [-b busno] [-a addr] [-c cmd] [-r] [byte ...]\n -d enable debug info\n -n dry run, "
        "do not write data, combine with -d to get output\n -b i2c_bus nummer, default 0\n -a i2c_addr, "
        "default 0x65\n -c cmd, default no cmd\n -r wait for a response msg\n -V print version and exit\n "
        "optional payload bytes\n",
        program);
}

} // namespace

int i2cprodMain(int argc, char** argv)
{
    using tgx::i2cprod::SepFrame;
    using tgx::i2cprod::SepProbe;
    SepProbe::Settings settings;
    // A fresh scan, also when the entry runs more than once in a process.
    optind = 0;
    int option;
    while ((option = getopt(argc, argv, "a:b:c:dnrV")) != -1) {
        switch (option) {
        case 'a':
            settings.address = static_cast<unsigned>(std::strtoul(optarg, nullptr, 0));
            break;
        case 'b':
            settings.bus = static_cast<unsigned>(std::strtoul(optarg, nullptr, 0));
            break;
        case 'c':
            settings.haveCommand = true;
            settings.command = static_cast<std::uint32_t>(std::strtoul(optarg, nullptr, 0));
            break;
        case 'd':
            settings.debug = true;
            break;
        case 'n':
            settings.dryRun = true;
            break;
        case 'r':
            settings.waitForResponse = true;
            break;
        case 'V':
            std::printf("i2cprod %s\n", c_version);
            return 0;
        default:
            usage(argv[0]);
            return 1;
        }
    }
    for (int i = optind; i < argc; ++i) {
        settings.payload.push_back(static_cast<std::uint8_t>(std::strtoul(argv[i], nullptr, 0) & 0xFF));
    }
    if (settings.haveCommand && settings.payload.size() > SepFrame::maxPayload(settings.command)) {
        SepProbe::reportError(stderr, 0, "payload too long\n");
        return 1;
    }
    std::fflush(stdout);
    SepProbe probe(std::move(settings), stdout, stderr);
    const int code = probe.run();
    std::fflush(stdout);
    return code;
}
