/*
 * Polls a condition against a steady-clock deadline and builds on that to run two actions on
 * separate threads, aborting the process when either stage takes too long.
 */
#include <arvolt/testsupport/WaitUntil.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace arvolt {
namespace testsupport {

bool waitUntil(std::function<bool()> const& condition, std::chrono::milliseconds deadline)
{
    auto const end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            // One last look after the deadline, so a state that arrived during the final sleep
            // still counts.
            return condition();
        }
        // A short pause between looks, so the thread that brings the state gets the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void runBothOrAbort(std::function<void()> const& first, std::function<bool()> const& ready,
                    std::function<void()> const& second, std::string const& what)
{
    std::atomic<int> ended{0};
    std::thread one([&] {
        first();
        ++ended;
    });
    if (!waitUntil(ready)) {
        std::fprintf(stderr, "%s: the first thread never got ready\n", what.c_str());
        // A thread that may be blocked cannot be joined, and destroying it unjoined would
        // terminate without naming the case.
        std::abort();
    }
    std::thread two([&] {
        second();
        ++ended;
    });
    if (!waitUntil([&] { return ended == 2; })) {
        std::fprintf(stderr, "%s: the two threads deadlocked\n", what.c_str());
        std::abort();
    }
    one.join();
    two.join();
}

} // namespace testsupport
} // namespace arvolt
