/*
 * Parses the command line and hands over to ProgressWatcher, whose result becomes the exit code.
 * Without the wait option the first failed connection attempt ends the program with 1.
 */
#include "updwatch/ProgressWatcher.h"

#include <getopt.h>

#include <cstdio>

namespace {

void help(const char* program)
{
    std::printf("%s (compiled %s)\n", program, __DATE__);
    std::printf("Usage %s [OPTION]\n", program);
    std::printf(
        " -w, --wait            : wait for a connection with SWUpdate\n -h, --help            : print this "
        "help and exit\n");
}

} // namespace

int updwatchMain(int argc, char** argv)
{
    static const option c_options[] = {
        {"wait", no_argument, nullptr, 'w'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    bool wait = false;
    // A fresh scan, also when the entry runs more than once in a process.
    optind = 0;
    int choice;
    while ((choice = getopt_long(argc, argv, "wh", c_options, nullptr)) != -1) {
        switch (choice) {
        case 'w':
            wait = true;
            break;
        case 'h':
            help(argv[0]);
            return 0;
        default:
            // getopt_long has already named the bad option on standard error; the usage goes to
            // standard output, as for help, but the code is 1.
            help(argv[0]);
            return 1;
        }
    }
    return tgx::updwatch::ProgressWatcher(wait).run();
}
