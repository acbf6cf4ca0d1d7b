/*
 * Collects log lines in memory for tests; one mutex covers appending and reading, so lines may
 * come from another thread.
 */
#pragma once

#include "Mal/Mal_Dbg/MAL_DBG_LogChannel.h"

#include <mutex>
#include <string>
#include <vector>

namespace zodudiv_test {

// A log channel that keeps every line it is handed.
class CaptureChannel : public MAL::DBG::FormatedLogChannelC
{
public:
    explicit CaptureChannel(MAL::DBG::LogChannelT kind = MAL::DBG::LOG_CHANNEL_HOST)
        : FormatedLogChannelC(kind)
    {
    }
    void outputLine(const char* text, unsigned int length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(text, length);
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied while the lock is held, so lines that arrive later do not change what the caller
        // has.
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace zodudiv_test
