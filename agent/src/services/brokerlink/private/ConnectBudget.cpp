/*
 * Splits one connect call's total time-out over its attempts, starting short when retries are
 * configured and giving the last attempt all that is left.
 */
#include "ConnectBudget.h"

#include <algorithm>

namespace arvolt {

namespace {

constexpr Poco::Int64 microsPerSecond = 1000000;

} // namespace

ConnectBudget::ConnectBudget(ConnectOptions const& options)
    : options_(options), budget_(static_cast<Poco::Int64>(options.ConnectTimeout) * microsPerSecond),
      spent_(0), attemptsLeft_(std::max(options.ConnectRetries, 0) + 1), timeout_(options.ConnectTimeout)
{
    if (options.ConnectRetries > 0 && options.InitialConnectTimeout > 0) {
        timeout_ = options.InitialConnectTimeout;
    }
}

bool ConnectBudget::retryAfterFailure(Poco::Int64 spentMicros)
{
    spent_ += spentMicros;
    Poco::Int64 const remaining = budget_ - spent_;
    // Below half a second the rounding further down would give a time-out of 0.
    if (remaining < microsPerSecond / 2) {
        return false;
    }
    if (options_.InitialConnectTimeout < 1 || options_.ConnectRetries < 1) {
        return false;
    }
    int const seconds = static_cast<int>((remaining + microsPerSecond / 2) / microsPerSecond);
    --attemptsLeft_;
    // With ConnectTimeout 30, InitialConnectTimeout 2, ConnectRetries 3 and backoff, attempts that
    // use up their time get 2, 4, 8 and 16 s.
    if (attemptsLeft_ == 1) {
        timeout_ = seconds;
        return true;
    }
    if (options_.RetryConnectWithExponentialBackoff && timeout_ < seconds) {
        timeout_ *= 2;
    }
    timeout_ = std::min(timeout_, seconds);
    return attemptsLeft_ != 0;
}

int ConnectBudget::failedAttempt() const
{
    return std::max(options_.ConnectRetries, 0) + 1 - attemptsLeft_;
}

} // namespace arvolt
