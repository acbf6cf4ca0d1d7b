/*
 * Stores a logger-name pattern in a fixed buffer and compares it with logger names or with other
 * patterns.
 */
#include "Mal/Mal_Dbg/MAL_DBG_LoggingRule.h"

#include <cstring>

namespace MAL::DBG {

LoggingRuleC::LoggingRuleC(const char* name, ErrorLevelsT level, bool withTaskInfo)
    : LoggingRuleC(name == nullptr ? 0 : static_cast<unsigned int>(std::strlen(name)), name, level,
                   withTaskInfo)
{
}

LoggingRuleC::LoggingRuleC(unsigned int length, const char* name, ErrorLevelsT level, bool withTaskInfo)
    : m_eLevel(level), m_bWithTaskInfo(withTaskInfo)
{
    setName(name, length);
}

void LoggingRuleC::setName(const char* name, unsigned int length)
{
    // Clearing first leaves a terminator after the copy, which stops at 29 characters. The name
    // must therefore not point into this buffer.
    std::memset(m_acPattern, 0, sizeof m_acPattern);
    unsigned int n = 0;
    while (name != nullptr && n < length && n < c_uiPatternSize - 1 && name[n] != '\0') {
        m_acPattern[n] = name[n];
        ++n;
    }
    const char* star = std::strchr(m_acPattern, '*');
    m_uiAsterisk = star == nullptr ? c_uiPatternSize : static_cast<unsigned int>(star - m_acPattern);
}

bool LoggingRuleC::isMatching(const char* loggerName) const
{
    if (loggerName == nullptr) {
        return false;
    }
    if (!hasAsterix()) {
        return std::strcmp(m_acPattern, loggerName) == 0;
    }
    // For NET* the asterisk is at 3: NET_RX matches, NET does not because nothing follows the
    // prefix. Text after the asterisk is ignored.
    return std::strncmp(m_acPattern, loggerName, m_uiAsterisk) == 0 && std::strlen(loggerName) > m_uiAsterisk;
}

bool LoggingRuleC::isMatching(const LoggingRuleC& other) const
{
    // The pattern with the earlier asterisk is the broader one and is tested against the other's
    // text, so NET* and NET_RX overlap whichever is asked.
    if (other.m_uiAsterisk < m_uiAsterisk) {
        return other.isMatching(m_acPattern);
    }
    return isMatching(other.m_acPattern);
}

} // namespace MAL::DBG
