#pragma once

#include <cstdint>

namespace arvolt {

// When the package timer fires: first after the initial delay, then every interval (milliseconds).
class PackageTriggerInfo
{
public:
    explicit PackageTriggerInfo(long interval = 0, long initialDelay = 0)
        : interval_(static_cast<std::int32_t>(interval)),
          initialDelay_(static_cast<std::int32_t>(initialDelay))
    {
    }

    std::int32_t interval() const { return interval_; }
    std::int32_t initialDelay() const { return initialDelay_; }

private:
    std::int32_t interval_;
    std::int32_t initialDelay_;
};

} // namespace arvolt
