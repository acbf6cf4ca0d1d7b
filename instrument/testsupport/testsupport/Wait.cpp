/*
 * Makes threads wait, either by polling a condition up to a deadline or at a gate whose flags stay
 * set.
 */
#include "testsupport/Wait.h"

#include <thread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            // The condition may have turned true since the loop's check.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Gate::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_entered = true;
    // Held threads and waitEntered() share this condition variable, so notify_one could wake the
    // wrong one.
    m_condition.notify_all();
    m_condition.wait(lock, [this] { return m_open; });
}

void Gate::waitEntered()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_entered; });
}

void Gate::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_condition.notify_all();
}

} // namespace testsupport
