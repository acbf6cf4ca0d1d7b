#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Lock.h"

namespace BSS::DBG {
class DbgLogFileC;
}

namespace BSS::TSK {

// Wraps a lock and logs every acquire and release of it.
class LoggingLockDecoratorC : public LockC
{
public:
    LoggingLockDecoratorC(LockC& lock, BSS::DBG::DbgLogFileC& logger, const char* name);

    int acquire() override;
    int release() override;

private:
    const char* m_pszName;
    BSS::DBG::DbgLogFileC* m_poLog;
    LockC* m_poLock;
};

} // namespace BSS::TSK
