#pragma once

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogHold.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

namespace BSS::NET {

// A port's lock for the scope; the lines logged meanwhile are written after it is released. The TCP log
// consumer takes these locks while it holds its own and a logger's, so nothing may log under them.
class PortLockC
{
public:
    explicit PortLockC(BSS::TSK::MutexC& lock) : m_oLock(lock) {}

private:
    // Declared first: the lock is released before the kept lines are written.
    BSS::DBG::DbgLogHoldC m_oHold;
    BSS::TSK::ScopedLockC m_oLock;
};

} // namespace BSS::NET
