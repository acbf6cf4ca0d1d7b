/*
 * Supplies handler defaults: assertions are answered with true, and a new flag is stored before
 * the UpdateShowAsserts hook runs.
 */
#include "Bss/Bss_Err/BSS_ERR_SysPanicHandler.h"

namespace BSS::ERR {

bool SysPanicHandlerI::HandleAssert(const char*, int, int, const char*, int)
{
    return true;
}

void SysPanicHandlerI::UpdateShowAsserts(bool) {}

void SysPanicHandlerI::SetShowAsserts(bool showAsserts)
{
    m_bShowAsserts = showAsserts;
    UpdateShowAsserts(showAsserts);
}

} // namespace BSS::ERR
