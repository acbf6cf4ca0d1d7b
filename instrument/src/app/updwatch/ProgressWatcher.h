#pragma once

#include <cstddef>
#include <cstdint>

namespace tgx::updwatch {

// Follows the update daemon's progress socket: prints each change of the status word and runs the LED
// script for it. Only a peer running as root or as this program's own user is listened to.
class ProgressWatcher
{
public:
    static constexpr const char* c_socketPath = "/tmp/swupdateprog";
    static constexpr const char* c_ledCommand = "/usr/bin/swupdate_led.sh ";
    static constexpr std::size_t c_recordSize = 2400;

    enum Status : std::uint32_t { Start = 1, Run = 2, Success = 3, Failure = 4, Done = 6 };

    explicit ProgressWatcher(bool waitForDaemon);

    // Runs until a connection cannot be made (without waiting): the exit code.
    int run();

private:
    // A connected trusted socket, or -1.
    int connectOnce();
    void handle(std::uint32_t status);
    void runLed(const char* state);

    bool m_wait;
    std::uint32_t m_previous = 0;
    bool m_started = false;
};

} // namespace tgx::updwatch
