/*
 * Holds one logging rule as a value that can be copied freely, since the pattern lives inside the
 * object and no outside text is referenced.
 */
#pragma once

#include "Mal/Mal_Dbg/MAL_DBG_Logger.h"

namespace MAL::DBG {

// A logger-name pattern (an asterisk matches only longer names) with a level.
class LoggingRuleC
{
public:
    // Leaves 29 characters plus terminator. As an asterisk position it means "none", because real
    // positions end at 28.
    static constexpr unsigned int c_uiPatternSize = 30;

    // An empty pattern at LEVEL_OFF, used to clear table slots.
    LoggingRuleC() = default;
    LoggingRuleC(const char* name, ErrorLevelsT level, bool withTaskInfo);
    LoggingRuleC(unsigned int length, const char* name, ErrorLevelsT level, bool withTaskInfo);

    void setName(const char* name, unsigned int length);
    const char* getName() const { return m_acPattern; }
    ErrorLevelsT getLevel() const { return m_eLevel; }
    void setLevel(ErrorLevelsT level) { m_eLevel = level; }
    bool getWithTaskInfo() const { return m_bWithTaskInfo; }
    void setWithTaskInfo(bool on) { m_bWithTaskInfo = on; }
    bool hasAsterix() const { return m_uiAsterisk < c_uiPatternSize; }
    bool isMatching(const char* loggerName) const;
    bool isMatching(const LoggingRuleC& other) const;

private:
    char m_acPattern[c_uiPatternSize] = {};
    unsigned int m_uiAsterisk = c_uiPatternSize;
    ErrorLevelsT m_eLevel = LEVEL_OFF;
    bool m_bWithTaskInfo = false;
};

} // namespace MAL::DBG
