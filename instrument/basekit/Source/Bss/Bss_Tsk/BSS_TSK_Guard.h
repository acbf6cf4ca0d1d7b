#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Lock.h"

namespace BSS::TSK {

// Releases a lock that its creator has already acquired.
class GuardC
{
public:
    explicit GuardC(LockC* acquiredLock) : m_poLock(acquiredLock) {}
    virtual ~GuardC()
    {
        if (m_poLock != nullptr) {
            m_poLock->release();
        }
    }
    GuardC(const GuardC&) = delete;
    GuardC& operator=(const GuardC&) = delete;

private:
    LockC* m_poLock;
};

} // namespace BSS::TSK
