/*
 * Spends one connect time-out, kept in microseconds, over attempts timed in whole seconds: the
 * caller reads attemptTimeout(), tries, and reports the time taken, which sets up the next
 * attempt.
 */
#include "ConnectBudget.h"

#include <algorithm>

namespace arvolt {

namespace {

constexpr Poco::Int64 microsPerSecond = 1000000;

} // namespace

ConnectBudget::ConnectBudget(Limits const& limits)
    : limits_(limits), budget_(static_cast<Poco::Int64>(limits.connectTimeout) * microsPerSecond), spent_(0),
      attemptsLeft_(std::max(limits.connectRetries, 0) + 1), timeout_(limits.connectTimeout)
{
    if (limits.connectRetries > 0 && limits.initialConnectTimeout > 0) {
        timeout_ = limits.initialConnectTimeout;
    }
}

bool ConnectBudget::retryAfterFailure(Poco::Int64 spentMicros)
{
    spent_ += spentMicros;
    Poco::Int64 const remaining = budget_ - spent_;
    if (remaining < microsPerSecond / 2) {
        return false;
    }
    if (limits_.initialConnectTimeout < 1 || limits_.connectRetries < 1) {
        return false;
    }
    // Rounds to the nearest second; the half-second check above keeps it from being 0, so 500000
    // gives 1.
    int const seconds = static_cast<int>((remaining + microsPerSecond / 2) / microsPerSecond);
    --attemptsLeft_;
    // The last attempt gets all that is left: of 30 seconds, a failed first attempt of 5 leaves it
    // 25.
    if (attemptsLeft_ == 1) {
        timeout_ = seconds;
        return true;
    }
    if (limits_.exponentialBackoff && timeout_ < seconds) {
        timeout_ *= 2;
    }
    timeout_ = std::min(timeout_, seconds);
    return attemptsLeft_ != 0;
}

int ConnectBudget::failedAttempt() const
{
    return std::max(limits_.connectRetries, 0) + 1 - attemptsLeft_;
}

} // namespace arvolt
