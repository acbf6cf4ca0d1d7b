/*
 * Forwards token lookups to the one registered accessor and answers null while none is registered;
 * an accessor that keeps the base getToken also yields null.
 */
#include "Bss/Bss_Uti/BSS_UTI_TokenAccessor.h"

namespace BSS::UTI {

TokenAccessorI* TokenAccessorBridgeC::m_poTokenAccessor = nullptr;

const wchar_t* TokenAccessorI::getToken(unsigned int, unsigned int)
{
    return nullptr;
}

const wchar_t* TokenAccessorBridgeC::getToken(unsigned int appId, unsigned int tokenIdx)
{
    return m_poTokenAccessor != nullptr ? m_poTokenAccessor->getToken(appId, tokenIdx) : nullptr;
}

} // namespace BSS::UTI
