/*
 * Compares steady-clock times, so changes of the wall clock do not matter; a refusal is counted
 * and leaves leftOut untouched.
 */
#include "tavrinosep/RepeatLimiter.h"

namespace tgx::tavrinosep {

bool RepeatLimiter::admit(std::uint64_t& leftOut)
{
    const auto now = std::chrono::steady_clock::now();
    if (m_written && now - m_lastWritten < INTERVAL) {
        ++m_leftOut;
        return false;
    }
    leftOut = m_leftOut;
    m_leftOut = 0;
    m_written = true;
    m_lastWritten = now;
    return true;
}

} // namespace tgx::tavrinosep
