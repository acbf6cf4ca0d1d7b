#pragma once

#include <Poco/Condition.h>
#include <Poco/Mutex.h>
#include <Poco/Semaphore.h>

#include <functional>

namespace arvolt {
namespace testHelper {

// Waits for a state that another thread announces by signalling a semaphore or a condition.
class Observer
{
public:
    // True as soon as `condition`, evaluated with `mutex` held after a signal, holds within
    // `timeoutMs`; false at the time-out, and at once for a time-out of 0 or less.
    bool waitForSemaphore(Poco::Mutex& mutex, Poco::Semaphore& semaphore,
                          std::function<bool()> const& condition, int timeoutMs) const;
    // True as soon as `predicate` holds after a signal of `condition` within `timeoutMs`; when the
    // time is up (at once for 0 or less) the predicate's value, evaluated once more under `mutex`.
    bool waitForCondition(Poco::Mutex& mutex, Poco::Condition& condition,
                          std::function<bool()> const& predicate, int timeoutMs) const;
};

} // namespace testHelper
} // namespace arvolt
