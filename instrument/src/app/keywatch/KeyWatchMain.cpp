#include "keywatch/EventWatcher.h"
#include "tavutil/NumberText.h"

#include <unistd.h>

#include <cstdio>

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

// Reads text as a decimal number into value; otherwise says which option was refused. The range is an
// int's: the time-out goes to poll as one.
bool readNumber(char option, const char* text, long& value)
{
    const auto number = tgx::NumberText::parse<int>(text, 10);
    if (!number) {
        std::fprintf(stderr, "keywatch: -%c: '%s' is not a decimal number\n", option, text);
        return false;
    }
    value = *number;
    return true;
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
        case 'c':
        case 'T': {
            auto& value = option == 't' ? settings.type : option == 'c' ? settings.code : settings.timeoutMs;
            if (!readNumber(static_cast<char>(option), optarg, value)) {
                return 1;
            }
            break;
        }
        default:
            return 1;
        }
    }
    return tgx::keywatch::EventWatcher(settings).run();
}
