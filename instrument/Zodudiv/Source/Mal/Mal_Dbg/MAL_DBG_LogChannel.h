#pragma once

#include "Mal/Mal_Dbg/MAL_DBG_Logger.h"

#include <cstdarg>

namespace MAL::DBG {

// Builds the prefix of each line: the time since start, and with additional info the task and level.
class LogFormaterC
{
public:
    int addPrefix(char* buffer, int size, ErrorLevelsT level, const char* loggerName);
    void setAdditionalInfo(bool on) { m_bAdditionalInfo = on; }
    bool getAdditionalInfo() const { return m_bAdditionalInfo; }

private:
    bool m_bAdditionalInfo = false;
};

// An output of the log manager; it registers itself under its kind.
class LogChannelI
{
public:
    explicit LogChannelI(LogChannelT kind);
    virtual ~LogChannelI() = default;
    virtual void sprintLogLine(LogFormaterC& formater, const char* loggerName, ErrorLevelsT level,
                               const char* format, va_list args) = 0;
};

class BufferedLogChannelC : public LogChannelI
{
public:
    static constexpr unsigned int c_uiLineSize = 2048;
    explicit BufferedLogChannelC(LogChannelT kind) : LogChannelI(kind) {}
    void resetBuffer();
    // Appends a line feed when the text does not end with one, also to a line cut at the buffer's end;
    // true when it ended with one already.
    bool ensureNewLine();

protected:
    char m_acLine[c_uiLineSize] = {};
};

// Formats each line into the buffer and hands it to outputLine.
class FormatedLogChannelC : public BufferedLogChannelC
{
public:
    explicit FormatedLogChannelC(LogChannelT kind) : BufferedLogChannelC(kind) {}
    void sprintLogLine(LogFormaterC& formater, const char* loggerName, ErrorLevelsT level, const char* format,
                       va_list args) override;
    virtual void outputLine(const char* text, unsigned int length) = 0;
};

} // namespace MAL::DBG
