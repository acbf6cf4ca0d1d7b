/*
 * Stores the name a service is offered under; an empty name is asserted but kept all the same.
 */
#include "Cmdl/BSS_Service.h"

#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"

namespace BSS {

ServiceBaseC::ServiceBaseC(const std::string& name) : m_strName(name)
{
    if (m_strName.empty()) {
        SYS_Assert("!m_strName.empty()", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
}

} // namespace BSS
