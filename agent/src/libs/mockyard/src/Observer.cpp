/*
 * Waits up to a number of milliseconds for a state to hold, sleeping on a semaphore or condition
 * variable and checking the state under the caller's mutex. Each pass takes the time it used off
 * the budget.
 */
#include <arvolt/mockyard/Observer.h>

#include <Poco/Timestamp.h>

namespace arvolt {
namespace testHelper {

bool Observer::waitForSemaphore(Poco::Mutex& mutex, Poco::Semaphore& semaphore,
                                std::function<bool()> const& condition, int timeoutMs) const
{
    long remainingMs = timeoutMs;
    while (remainingMs > 0) {
        Poco::Timestamp const start;
        if (semaphore.tryWait(remainingMs)) {
            Poco::Mutex::ScopedLock lock(mutex);
            if (condition()) {
                return true;
            }
        }
        remainingMs -= static_cast<long>(start.elapsed() / 1000);
    }
    // The state is not checked here, so one that holds without a signal still gives false.
    return false;
}

bool Observer::waitForCondition(Poco::Mutex& mutex, Poco::Condition& condition,
                                std::function<bool()> const& predicate, int timeoutMs) const
{
    long remainingMs = timeoutMs;
    while (remainingMs >= 1) {
        Poco::Timestamp const start;
        Poco::Mutex::ScopedLock lock(mutex);
        if (condition.tryWait(mutex, remainingMs) && predicate()) {
            return true;
        }
        remainingMs -= static_cast<long>(start.elapsed() / 1000);
    }
    // This last check needs no signal, so a state whose broadcast came before the wait still
    // counts.
    Poco::Mutex::ScopedLock lock(mutex);
    return predicate();
}

} // namespace testHelper
} // namespace arvolt
