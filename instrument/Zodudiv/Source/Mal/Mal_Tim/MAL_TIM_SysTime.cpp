/*
 * Reads a steady clock in milliseconds and measures elapsed time.
 */
#include "Mal/Mal_Tim/MAL_TIM_SysTime.h"

#include <boost/chrono/system_clocks.hpp>

#include <cstdint>

namespace MAL::TIM {

long long SysTimeC::getSysTime()
{
    return boost::chrono::duration_cast<boost::chrono::milliseconds>(
               boost::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long SysTimeC::getElapsedSysTime(long long start)
{
    // Unsigned 32-bit subtraction survives wraparound: from 4294967290 to 4294967301 gives 11.
    const uint32_t diff = static_cast<uint32_t>(getSysTime()) - static_cast<uint32_t>(start);
    return static_cast<int32_t>(diff);
}

} // namespace MAL::TIM
