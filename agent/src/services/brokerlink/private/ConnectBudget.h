#pragma once

#include "ConnectOptions.h"

#include <Poco/Types.h>

namespace arvolt {

// The time-out plan of one connect call: how long each attempt may take and whether a failed
// attempt is followed by another. Pure arithmetic over the options and the time spent.
class ConnectBudget
{
public:
    explicit ConnectBudget(ConnectOptions const& options);

    // The connect time-out in seconds of the attempt about to be made.
    int attemptTimeout() const { return timeout_; }

    // Records a failed attempt that took `spentMicros`; true when another attempt follows, with
    // attemptTimeout() set for it.
    bool retryAfterFailure(Poco::Int64 spentMicros);

    // The number of the attempt that failed last (1 after the first failure).
    int failedAttempt() const;

private:
    ConnectOptions options_;
    Poco::Int64 budget_;
    Poco::Int64 spent_;
    int attemptsLeft_;
    int timeout_;
};

} // namespace arvolt
