#pragma once

#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Mal/Mal_Tsk/MAL_TSK_Lock.h"

namespace MAL::TSK {

// Takes a MAL lock without time limit; a take that still fails is fatal.
inline void acquireOrPanic(LockC& lock)
{
    if (!lock.acquire(0xFFFFFFFFu)) {
        SYS_Panic("MAL_PANIC", 0, 0x3C002, 0, "Zodudiv/Source/Ext_Hdr/MAL_TSK_Mutex", 98);
    }
}

// Scoped form of acquireOrPanic.
class MutexGuardC
{
public:
    explicit MutexGuardC(LockC& lock) : m_roLock(lock) { acquireOrPanic(m_roLock); }
    ~MutexGuardC() { m_roLock.release(); }
    MutexGuardC(const MutexGuardC&) = delete;
    MutexGuardC& operator=(const MutexGuardC&) = delete;

private:
    LockC& m_roLock;
};

} // namespace MAL::TSK
