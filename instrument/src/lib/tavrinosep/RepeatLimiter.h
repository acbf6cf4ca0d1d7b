#pragma once

#include <chrono>
#include <cstdint>

namespace tgx::tavrinosep {

// Paces one repeated log text: the first goes out at once, later ones at most once per interval, each
// with the count of those left out since the last one that went out.
class RepeatLimiter
{
public:
    static constexpr std::chrono::milliseconds INTERVAL{1000};

    // True when the text may be written now; leftOut then holds how many were held back before it.
    bool admit(std::uint64_t& leftOut);

private:
    bool m_written = false;
    std::chrono::steady_clock::time_point m_lastWritten;
    std::uint64_t m_leftOut = 0;
};

} // namespace tgx::tavrinosep
