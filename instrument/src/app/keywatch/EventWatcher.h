#pragma once

#include <string>

namespace tgx::keywatch {

// Prints the events of one input device that pass the type and code filters, and a marker line on
// every time-out. Events are read in the size of this system's struct input_event.
class EventWatcher
{
public:
    struct Settings
    {
        std::string device = "/dev/input/event0";
        long type = 1;
        long code = 256;
        long timeoutMs = 2000;
    };

    explicit EventWatcher(Settings settings);

    // Watches until the device ends or fails; answers the exit code.
    int run();

private:
    Settings m_settings;
};

} // namespace tgx::keywatch
