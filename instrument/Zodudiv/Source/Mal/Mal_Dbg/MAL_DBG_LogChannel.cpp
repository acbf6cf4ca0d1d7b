/*
 * Turns a printf-style log call into one bounded line ending in a newline. sprintLogLine clears
 * the channel's line buffer, has the formater write a time prefix at its start, expands the
 * message behind it and hands the result to outputLine. A negative prefix length means that the
 * buffer holds an error text, which goes out in place of the message. The steps share m_acLine, so
 * two calls on one channel must not overlap.
 */
#include "Mal/Mal_Dbg/MAL_DBG_LogChannel.h"

#include "Mal/Mal_Dbg/MAL_DBG_LogManager.h"
#include "Mal/Mal_Tim/MAL_TIM_SysTime.h"
#include "Mal/Mal_Tsk/MAL_TSK_Task.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace MAL::DBG {

namespace {
void copyBounded(char* buffer, int size, const char* text)
{
    // Checked before the cast below, which would turn a negative size into a huge one.
    if (size <= 0) {
        return;
    }
    const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(size) - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}
} // namespace

// Returns the number of prefix characters, where the message is to start, or -1 with an error text
// in the buffer. If task details are off or cannot be had, the short time prefix is used.
int LogFormaterC::addPrefix(char* buffer, int size, ErrorLevelsT level, const char* loggerName)
{
    const unsigned int t = static_cast<unsigned int>(MAL::TIM::SysTimeC::getSysTime());
    // The 32-bit millisecond count ends within day 49, so two digits hold the days. Example:
    // 90061001 gives "[01 01:01:01.001] ".
    const unsigned short days = static_cast<unsigned short>(t / 86400000u);
    const unsigned short hours = static_cast<unsigned short>(t / 3600000u % 24);
    const unsigned short minutes = static_cast<unsigned short>(t / 60000u % 60);
    const unsigned short seconds = static_cast<unsigned short>(t / 1000u % 60);
    const unsigned short millis = static_cast<unsigned short>(t % 1000u);
    const char* taskName = nullptr;
    int taskId = 0;
    int priority = 0;
    if (m_bAdditionalInfo && MAL::TSK::TaskC::getCurrentTaskParameters(taskName, taskId, priority)) {
        const char* levelName = LogManagerC::getLevelAsString(level);
        const int room =
            size - static_cast<int>(std::strlen(levelName)) - static_cast<int>(std::strlen(loggerName));
        if (room > 57) {
            const int n = std::snprintf(buffer, static_cast<std::size_t>(size),
                                        "[%02hu %02hu:%02hu:%02hu.%03hu] %-20s(0x%08x)/%4d %3s %s ", days,
                                        hours, minutes, seconds, millis, taskName,
                                        static_cast<unsigned int>(taskId), priority, levelName, loggerName);
            // snprintf returns the length it wanted, which a long task name can push past the
            // buffer; the cap keeps the result at what was stored.
            return n < size ? n : size - 1;
        }
        copyBounded(buffer, size, "Fatal Error: Logger Internal Buffer to small to output Task info\n");
        return -1;
    }
    // The time prefix is exactly 18 characters, and the terminator needs one more.
    if (size > 18) {
        std::snprintf(buffer, static_cast<std::size_t>(size), "[%02hu %02hu:%02hu:%02hu.%03hu] ", days, hours,
                      minutes, seconds, millis);
        return 18;
    }
    copyBounded(buffer, size, "Fatal Error: Logger Internal Buffer to small\n");
    return -1;
}

// Runs before any derived constructor, so a virtual call on the channel during registration would
// not reach a derived override.
LogChannelI::LogChannelI(LogChannelT kind)
{
    LogManagerC::getInstance().registerChannel(this, kind);
}

void BufferedLogChannelC::resetBuffer()
{
    std::memset(m_acLine, 0, sizeof m_acLine);
}

// Returns true if the newline was already there. Relies on resetBuffer: the byte after an added
// newline is still zero and ends the string.
bool BufferedLogChannelC::ensureNewLine()
{
    const std::size_t length = std::strlen(m_acLine);
    if (length > 0 && m_acLine[length - 1] == '\n') {
        return true;
    }
    if (length + 1 < c_uiLineSize) {
        m_acLine[length] = '\n';
    } else {
        m_acLine[c_uiLineSize - 2] = '\n';
    }
    return false;
}

void FormatedLogChannelC::sprintLogLine(LogFormaterC& formater, const char* loggerName, ErrorLevelsT level,
                                        const char* format, va_list args)
{
    resetBuffer();
    const int n = formater.addPrefix(m_acLine, static_cast<int>(c_uiLineSize), level, loggerName);
    if (n < 0) {
        outputLine(m_acLine, c_uiLineSize);
        return;
    }
    // Measures the format before expansion: after an 18-character prefix, 2010 characters pass and
    // 2011 do not. Long arguments are cut by vsnprintf instead.
    if (static_cast<std::size_t>(n) + std::strlen(format) > 2028) {
        static const char c_szOverflow[] = "Fatal Error: Logger Internal Buffer overflow\n";
        outputLine(c_szOverflow, sizeof c_szOverflow - 1);
        return;
    }
    // The bound leaves the buffer's last byte zero, so ensureNewLine can put a newline over the
    // terminator even in a full line.
    std::vsnprintf(m_acLine + n, c_uiLineSize - 1 - static_cast<std::size_t>(n), format, args);
    ensureNewLine();
    outputLine(m_acLine, static_cast<unsigned int>(std::strlen(m_acLine)));
}

} // namespace MAL::DBG
