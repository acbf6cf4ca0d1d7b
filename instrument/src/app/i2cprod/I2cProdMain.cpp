/*
 * Turns the command line into the settings of one SepProbe run and returns that run's exit code.
 * Options come first and the remaining arguments become payload bytes; a refused number, an
 * unknown option or a payload that does not fit ends with 1 before the bus is opened. The payload
 * limit depends on the command id, so it is checked after everything has been read.
 */
#include "i2cprod/SepFrame.h"
#include "i2cprod/SepProbe.h"
#include "tavutil/NumberText.h"

#include <unistd.h>

#include <cstdio>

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

// Reads text as a number (base 0) into value; otherwise says which argument was refused, with the usage.
template <class T> bool readNumber(const char* what, const char* text, T& value, const char* program)
{
    // Base 0 lets the prefix choose the base: "0x65" and "101" both give 101.
    const auto number = tgx::NumberText::parse<T>(text, 0);
    if (!number) {
        tgx::i2cprod::SepProbe::reportError(stderr, 0, "%s: '%s' is not a number\n", what, text);
        usage(program);
        return false;
    }
    // Written only on success, so a refused text leaves the caller's default in place.
    value = *number;
    return true;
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
    // A colon marks the options that take a value, which getopt leaves in optarg.
    while ((option = getopt(argc, argv, "a:b:c:dnrV")) != -1) {
        switch (option) {
        case 'a':
            if (!readNumber("-a", optarg, settings.address, argv[0])) {
                return 1;
            }
            break;
        case 'b':
            if (!readNumber("-b", optarg, settings.bus, argv[0])) {
                return 1;
            }
            break;
        case 'c':
            // A separate flag is needed because 0 is a valid command id and cannot stand for "no
            // command".
            settings.haveCommand = true;
            if (!readNumber("-c", optarg, settings.command, argv[0])) {
                return 1;
            }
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
            // Returns at once, so whatever follows -V is not examined.
            std::printf("i2cprod %s\n", c_version);
            return 0;
        default:
            // getopt answers '?' for an unknown option and for a missing value, and both end here.
            usage(argv[0]);
            return 1;
        }
    }
    for (int i = optind; i < argc; ++i) {
        unsigned long byte = 0;
        if (!readNumber("payload byte", argv[i], byte, argv[0])) {
            return 1;
        }
        // Just the low eight bits are kept: 0x1FF is sent as 0xFF.
        settings.payload.push_back(static_cast<std::uint8_t>(byte & 0xFF));
    }
    // SepFrame::build relies on this check. An id up to 0xFFFF leaves 248 bytes, a larger one 247.
    // Without a command the payload is not sent, so its size does not matter.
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
