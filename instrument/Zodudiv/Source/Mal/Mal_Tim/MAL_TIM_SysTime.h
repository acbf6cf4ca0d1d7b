#pragma once

namespace MAL::TIM {

// Milliseconds of the monotonic clock.
class SysTimeC
{
public:
    static long long getSysTime();
    // Exact for differences below 2^31 ms.
    static long long getElapsedSysTime(long long start);
    static long long getSysTimeFast() { return getSysTime(); }
    static long long getElapsedSysTimeFast(long long start) { return getElapsedSysTime(start); }
    // The monotonic clock cannot be set.
    static void resetSysTime() {}
    static void setSysTime(long long) {}
};

} // namespace MAL::TIM
