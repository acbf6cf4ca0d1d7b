/*
 * The mutex is a function-local static, created on first use. It is acquired before its pointer
 * reaches the GuardC, which lives until the destructor deletes it.
 */
#include "Bss/Bss_Os/BSS_HAL_RTTITypeInfoGuard.h"

#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"

namespace BSS::HAL {

namespace {

BSS::TSK::MutexC& typeInfoMutex()
{
    static BSS::TSK::MutexC mutex;
    return mutex;
}

BSS::TSK::LockC* acquiredTypeInfoMutex()
{
    BSS::TSK::MutexC& mutex = typeInfoMutex();
    mutex.acquire();
    return &mutex;
}

} // namespace

RTTITypeInfoGuardC::RTTITypeInfoGuardC() : m_poGuard(new BSS::TSK::GuardC(acquiredTypeInfoMutex())) {}

RTTITypeInfoGuardC::~RTTITypeInfoGuardC()
{
    delete m_poGuard;
}

} // namespace BSS::HAL
