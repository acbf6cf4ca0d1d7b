/*
 * Reads the command line, then either prints help or sets up the SEP link and runs one action on
 * the EDM microcontroller. Options are first collected as flags and judged after the whole line is
 * parsed, so their order does not matter. Parse errors, help and the refused pair of actions
 * return before any hardware is touched. Past that point the logger, the SEP handler and the
 * microcontroller driver are built on one another, and the action's result becomes the exit code.
 */
#include "edm/EdmMcu.h"
#include "edm/EdmPrograms.h"
#include "edm/SepHandler.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/SimpleOpt.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// The ids are also the indexes into the array of given options in frontflashMain, so a new id
// needs a larger array there.
enum OptionId { Help = 0, Firmware = 1, Versions = 2 };

// SO_NONE makes "--help=1" a parse error, while SO_OPT lets "--boot=x" pass; the argument itself
// is not read. "--boot" and "--firmware" share one id and so act alike.
const CSimpleOpt::SOption c_options[] = {
    {Help, "-?", SO_NONE},
    {Help, "--help", SO_NONE},
    {Help, "-h", SO_NONE},
    {Firmware, "--boot", SO_OPT},
    {Firmware, "--firmware", SO_OPT},
    {Versions, "--versions", SO_OPT},
    SO_END_OF_OPTIONS,
};

// The start argument both routines hand on when they switch a front end on.
constexpr unsigned c_startSpeed = 102;

// Set by SIGINT; nothing in this program reads it, so SIGINT does not interrupt a firmware load.
volatile std::sig_atomic_t s_stop = 0;

void onInterrupt(int)
{
    s_stop = 1;
}

void usage(const char* program)
{
    std::printf(
        "Usage: %s <options ... >\n"
        "Options:  --firmware             -- Load firmware to Nimbras (optional, takes some seconds)\n"
        "                                        Please note that all other options will be ignored.\n"
        "          --versions             -- Print versions of Kinetis and Nimbras\n"
        "                                        Please note that all other options will be ignored.\n"
        "          -?/-h/--help           -- Print this usage info\n\n",
        program);
}

void exitCodes()
{
    std::printf("Exit codes are:\n");
    std::printf("%3d: OK\n", 0);
    std::printf("%3d: general error (not specified)\n", 1);
    std::printf("%3d: invalid argument to parameter\n", 2);
    std::printf("%3d: edm - communication to Kinetis failed\n", 100);
    std::printf("%3d: edm - general error (not specified)\n", 106);
    std::printf("%3d: edm - unkonwn error code (shouldn't happen)\n", 109);
    std::printf("\n");
}

// Returns a pointer into path, not a copy, so path must outlive the result. "/usr/bin/frontflash"
// gives "frontflash"; a path without a slash comes back whole.
const char* shortName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

int frontflashMain(int argc, char** argv)
{
    s_stop = 0;
    std::signal(SIGINT, onInterrupt);
    const char* program = shortName(argc > 0 ? argv[0] : "frontflash");

    bool given[3] = {false, false, false};
    bool failed = false;
    CSimpleOpt parser(argc, argv, c_options);
    while (parser.Next()) {
        // A bad option does not stop the loop, so one run reports each bad option before the usage
        // text is printed once.
        if (parser.LastError() != SO_SUCCESS) {
            simpleOptDiagnostics(parser.LastError(), parser.OptionText());
            failed = true;
            continue;
        }
        given[parser.OptionId()] = true;
    }
    if (failed) {
        std::fprintf(stderr, "Failed to parse command line!\n\n");
        usage(program);
        return 1;
    }
    // Help is tested before the conflict below: "--help --firmware --versions" prints the help and
    // returns 0, not 2.
    if (given[Help]) {
        usage(program);
        exitCodes();
        return 0;
    }
    if (given[Firmware] && given[Versions]) {
        usage(program);
        return 2;
    }

    // A board whose SEP link cannot be set up ends as a general error, not as a crash.
    try {
        tgx::TavrinoLogger logger("frontflash");
        // INFO is added to the categories already set, so the configured ones stay on.
        logger.setConfigMask(logger.getConfigMask() | tgx::TavrinoLogger::Category::INFO);
        tgx::SepHandler handler(logger);
        handler.start(logger);
        // The driver is declared last because it works on the handler's host and is destroyed
        // first. Its destructor still sends a command to switch the front ends off, which needs
        // the link alive.
        tgx::EdmMcu mcu(*handler.getHost(), logger);
        if (given[Versions]) {
            return tgx::printVersions(mcu, c_startSpeed);
        }
        if (given[Firmware]) {
            return tgx::loadNimbraFirmware(mcu, c_startSpeed, handler.getHost(), logger);
        }
        // Without an action the link has still been set up, so a failure there shows up as exit
        // code 1.
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
