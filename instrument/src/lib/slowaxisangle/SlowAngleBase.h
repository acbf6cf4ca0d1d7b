#pragma once

#include <cstdint>

namespace tgx::SlowAngleBase {

// One slow-axis angle paired with the timing module's time stamp of its tick.
struct Sample
{
    double angle = 0.0;
    double aux = 0.0;
    std::uint64_t timestamp = 0;
    // The extended tick count.
    std::uint32_t tickCount = 0;
    // The microcontroller's status; bit 16 set when the time stamp was not valid.
    std::int32_t status = 0;
};

} // namespace tgx::SlowAngleBase
