#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Guard.h"

namespace BSS::TSK {

// Takes a lock for the lifetime of the scope.
class ScopedLockC : public GuardC
{
public:
    explicit ScopedLockC(LockC& lock) : GuardC(acquired(lock)) {}

private:
    static LockC* acquired(LockC& lock)
    {
        lock.acquire();
        return &lock;
    }
};

} // namespace BSS::TSK
