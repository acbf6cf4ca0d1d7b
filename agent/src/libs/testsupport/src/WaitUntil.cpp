#include <arvolt/testsupport/WaitUntil.h>

#include <thread>

namespace arvolt {
namespace testsupport {

bool waitUntil(std::function<bool()> const& condition, std::chrono::milliseconds deadline)
{
    auto const end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return condition();
        }
        // A short pause between looks, so the thread that brings the state gets the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
} // namespace arvolt
