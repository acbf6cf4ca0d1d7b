#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_ErrorLevels.h"

#include <string>

namespace BSS::DBG {

// A program object that follows the levels the rules give to the logger names below its prefix.
class SubLogManagerC
{
public:
    explicit SubLogManagerC(const std::string& prefix) : m_sPrefix(prefix) {}
    virtual ~SubLogManagerC() = default;

    virtual void onLevelChanged(const std::string& pattern, ErrorLevelsT level) = 0;

    const std::string& getPrefix() const { return m_sPrefix; }
    // The name without the prefix, or "*" when the name does not start with it.
    std::string removePrefix(std::string name) const
    {
        if (name.compare(0, m_sPrefix.size(), m_sPrefix) != 0) {
            return "*";
        }
        return name.substr(m_sPrefix.size());
    }

private:
    std::string m_sPrefix;
};

} // namespace BSS::DBG
