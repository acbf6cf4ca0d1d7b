#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Guard.h"

namespace BSS::HAL {

// Holds the one process-wide type-information mutex for its scope; every read of a run-time type name
// happens under it.
class RTTITypeInfoGuardC
{
public:
    RTTITypeInfoGuardC();
    virtual ~RTTITypeInfoGuardC();
    RTTITypeInfoGuardC(const RTTITypeInfoGuardC&) = delete;
    RTTITypeInfoGuardC& operator=(const RTTITypeInfoGuardC&) = delete;

private:
    BSS::TSK::GuardC* m_poGuard;
};

} // namespace BSS::HAL
