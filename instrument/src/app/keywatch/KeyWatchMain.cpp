#include "keywatch/EventWatcher.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void help()
{
    std::puts("usage: keywatch [-hv] [-d DEVICE] [-t TYPE] [-c CODE] [-T TIMEOUT]\n");
    std::puts("options:");
    std::puts("  -h         print this help text and exit");
    std::puts("  -v         print version number and exit");
    std::puts("  -d DEVICE  set the input event device, default: /dev/input/event0");
    std::puts("  -t TYPE    filter event type, -1 = no filter, default: 1 = EV_KEY");
    std::puts(
        "  -c CODE    filter event code, -1 = no filter, default: 256 = BTN_MISC (Tavrino power button)");
    std::puts("  -T TIMEOUT timeout for waiting for an event in ms, -1 = no timeout, default: 2000 ms");
}

} // namespace

int keywatchMain(int argc, char** argv)
{
    tgx::keywatch::EventWatcher::Settings settings;
    // A fresh scan, also when the entry runs more than once in a process.
    optind = 0;
    int option;
    while ((option = getopt(argc, argv, "hvd:t:c:T:")) != -1) {
        switch (option) {
        case 'h':
            help();
            return 0;
        case 'v':
            std::printf("keywatch %s\n", "v1.0");
            return 0;
        case 'd':
            settings.device = optarg;
            break;
        case 't':
            settings.type = std::strtol(optarg, nullptr, 10);
            break;
        case 'c':
            settings.code = std::strtol(optarg, nullptr, 10);
            break;
        case 'T':
            settings.timeoutMs = std::strtol(optarg, nullptr, 10);
            break;
        default:
            return 1;
        }
    }
    return tgx::keywatch::EventWatcher(settings).run();
}
