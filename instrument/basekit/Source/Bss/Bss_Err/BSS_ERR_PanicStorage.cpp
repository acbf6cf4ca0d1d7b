/*
 * Builds and compares event records; the shorter constructor delegates to the longer one, so the
 * fields are set in one place.
 */
#include "Bss/Bss_Err/BSS_ERR_PanicStorage.h"

namespace BSS::ERR {

// Without a type argument the record gets type 0.
PanicStorageC::PanicStorageC(PanicTypeT kind, const std::string& text, int param1, int param2,
                             const std::string& module, int line)
    : PanicStorageC(kind, text, 0u, param1, param2, module, line)
{
}

PanicStorageC::PanicStorageC(PanicTypeT kind, const std::string& text, unsigned int type, int param1,
                             int param2, const std::string& module, int line)
    : m_ePanicType(kind), m_sText(text), m_uiType(type), m_iParam1(param1), m_iParam2(param2),
      m_sModule(module), m_iLine(line)
{
}

bool PanicStorageC::operator==(const PanicStorageC& other) const
{
    return m_ePanicType == other.m_ePanicType && m_sText == other.m_sText && m_uiType == other.m_uiType &&
           m_iParam1 == other.m_iParam1 && m_iParam2 == other.m_iParam2 && m_sModule == other.m_sModule &&
           m_iLine == other.m_iLine;
}

} // namespace BSS::ERR
