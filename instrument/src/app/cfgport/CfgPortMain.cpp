/*
 * Reads the command line of an I2C configuration tool, opens a ConfigPort on the chosen bus and
 * address, and runs a numbered command, the test sequence or both. Options are checked before the
 * port is opened, so a malformed number or an unknown command reaches no device. The exit code is
 * 1 for a refused option, a failed open or a failure the port recorded on the way.
 */
#include "cfgport/ConfigPort.h"
#include "tavutil/NumberText.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr const char* c_version = "0.2";

void usage(const char* program)
{
    // The index is the command number. The null keeps 4 unused and the later names in place, in
    // step with ConfigPort::isCommand.
    static const char* const c_names[] = {
        "read_device_id", "read_status_reg_cmd", "isc_enable", "isc_enable_sram", nullptr,
        "lsc_refresh",    "isc_erase_sram",      "usercode",   "lsc_read_feature"};
    std::printf("cfgwand %s\n", c_version);
    std::printf(
        "%s [-d] [-n] [-b busno] [-a addr] [-c cmd_no]\n -d enable debug info\n -n dry run, do not write "
        "data\n -b i2c_bus nummer, default 0\n -a i2c_addr, default 0x40\n -c cmd_no, default no cmd\n -t "
        "test sequence\n -V print version\n",
        program);
    std::printf("cmds:\n");
    for (std::size_t i = 0; i < sizeof c_names / sizeof c_names[0]; ++i) {
        if (c_names[i] != nullptr) {
            std::printf("%zu: %s\n", i, c_names[i]);
        }
    }
}

// Reads text as a number (base 0) into value; otherwise says which option was refused, with the usage.
template <class T> bool readNumber(const char* option, const char* text, T& value, const char* program)
{
    const auto number = tgx::NumberText::parse<T>(text, 0);
    if (!number) {
        std::fprintf(stderr, "ERROR: %s: '%s' is not a number\n", option, text);
        usage(program);
        return false;
    }
    // Reached only on success, so a refused text leaves the caller's default untouched.
    value = *number;
    return true;
}

} // namespace

int cfgportMain(int argc, char** argv)
{
    unsigned address = 0x40;
    unsigned bus = 0;
    bool haveCommand = false;
    unsigned long command = 0;
    bool debug = false;
    bool dryRun = false;
    bool test = false;
    // A fresh scan, also when the entry runs more than once in a process.
    optind = 0;
    int option;
    // A colon marks an option with an argument. For an unknown letter or a missing argument getopt
    // answers '?', which lands in the default case.
    while ((option = getopt(argc, argv, "a:b:c:dntV")) != -1) {
        switch (option) {
        case 'a':
            if (!readNumber("-a", optarg, address, argv[0])) {
                return 1;
            }
            break;
        case 'b':
            if (!readNumber("-b", optarg, bus, argv[0])) {
                return 1;
            }
            break;
        case 'c':
            haveCommand = true;
            if (!readNumber("-c", optarg, command, argv[0])) {
                return 1;
            }
            break;
        case 'd':
            debug = true;
            break;
        case 'n':
            dryRun = true;
            break;
        case 't':
            test = true;
            break;
        // Returns in the middle of the scan, so options after -V are not looked at.
        case 'V':
            std::printf("cfgwand %s\n", c_version);
            return 0;
        default:
            usage(argv[0]);
            return 1;
        }
    }
    // Needed because runCommand ignores an unknown number without recording a failure: -c 4 would
    // otherwise end with 0.
    if (haveCommand && !tgx::cfgport::ConfigPort::isCommand(command)) {
        std::fprintf(stderr, "ERROR: no command %lu\n", command);
        usage(argv[0]);
        return 1;
    }
    tgx::cfgport::ConfigPort port(debug, dryRun);
    if (!port.open(bus, address)) {
        return 1;
    }
    // With both -c and -t the command goes first; with neither, the port is just opened and
    // closed.
    if (haveCommand) {
        port.runCommand(command);
    }
    if (test) {
        port.testSequence();
    }
    port.close();
    std::fflush(stdout);
    return port.anyFailed() ? 1 : 0;
}
