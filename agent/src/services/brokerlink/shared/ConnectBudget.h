#pragma once

#include <Poco/Types.h>

namespace arvolt {

// The time-out plan of one connect call: how long each attempt may take and whether a failed
// attempt is followed by another. Pure arithmetic over the options and the time spent; both MQTT
// connectors use it.
class ConnectBudget
{
public:
    struct Limits
    {
        int connectTimeout;
        int initialConnectTimeout;
        int connectRetries;
        bool exponentialBackoff;
    };

    explicit ConnectBudget(Limits const& limits);

    // Any connect options with the connectors' field names.
    template <class Options>
    explicit ConnectBudget(Options const& options)
        : ConnectBudget(Limits{options.ConnectTimeout, options.InitialConnectTimeout, options.ConnectRetries,
                               options.RetryConnectWithExponentialBackoff})
    {
    }

    // The connect time-out in seconds of the attempt about to be made.
    int attemptTimeout() const { return timeout_; }

    // Records a failed attempt that took `spentMicros`; true when another attempt follows, with
    // attemptTimeout() set for it.
    bool retryAfterFailure(Poco::Int64 spentMicros);

    // The number of the attempt that failed last (1 after the first failure).
    int failedAttempt() const;

private:
    Limits limits_;
    Poco::Int64 budget_;
    Poco::Int64 spent_;
    int attemptsLeft_;
    int timeout_;
};

} // namespace arvolt
