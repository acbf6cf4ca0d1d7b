#pragma once

#include <cstdint>
#include <string>

namespace arvolt {

// The running session: its UUID in text form, its order id on the device and its start time (UTC,
// 100 ns units since 1582-10-15).
class AggregationSessionInfo
{
public:
    void setSessionId(std::string const& id) { sessionId_ = id; }
    std::string const& sessionId() const { return sessionId_; }
    void setSessionOrderId(unsigned id) { sessionOrderId_ = id; }
    std::uint32_t sessionOrderId() const { return sessionOrderId_; }
    void setSessionStartTime(long long time) { sessionStartTime_ = time; }
    std::int64_t sessionStartTime() const { return sessionStartTime_; }

private:
    std::string sessionId_;
    std::uint32_t sessionOrderId_ = 0;
    std::int64_t sessionStartTime_ = 0;
};

} // namespace arvolt
