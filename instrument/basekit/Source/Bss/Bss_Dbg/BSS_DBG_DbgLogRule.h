#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_ErrorLevels.h"

#include <boost/shared_array.hpp>
#include <string>

namespace BSS::DBG {

// One debug log rule: loggers matching the pattern write from the level up to the target consumer.
// Rules come as fields or as a "LOG" rule text: LOG[T|S] <pattern> [<level>] <target> [<files> <period>
// <size>]
class DbgLogRule
{
public:
    DbgLogRule();
    explicit DbgLogRule(const std::string& text);
    DbgLogRule(const std::string& pattern, const std::string& target, ErrorLevelsT level, int maxFileCount,
               unsigned rotationPeriod, unsigned maxSize, TimeStampT timeStamp);

    void Init();
    void Init(const std::string& pattern, const std::string& target, ErrorLevelsT level, int maxFileCount,
              unsigned rotationPeriod, unsigned maxSize, TimeStampT timeStamp);

    bool operator==(const DbgLogRule& other) const;
    bool operator!=(const DbgLogRule& other) const { return !(*this == other); }

    // Writes the rule back as a rule text that parses to the same rule; false for an empty rule.
    bool Print(std::string& text) const;

    static bool startsWithLogKeyword(const std::string& text);
    static boost::shared_array<char> makeModifiableCopy(const std::string& text);

    bool isValid() const { return !m_sPattern.empty(); }
    const std::string& getPattern() const { return m_sPattern; }
    const std::string& getTarget() const { return m_sTarget; }
    ErrorLevelsT getLevel() const { return m_eLevel; }
    int getMaxFileCount() const { return m_iMaxFileCount; }
    unsigned getRotationPeriod() const { return m_uiRotationPeriod; }
    unsigned getMaxSize() const { return m_uiMaxSize; }
    TimeStampT getTimeStamp() const { return m_eTimeStamp; }

private:
    void parse(const std::string& text);

    std::string m_sPattern;
    std::string m_sTarget;
    ErrorLevelsT m_eLevel;
    int m_iMaxFileCount;
    unsigned m_uiRotationPeriod;
    unsigned m_uiMaxSize;
    TimeStampT m_eTimeStamp;
};

} // namespace BSS::DBG
