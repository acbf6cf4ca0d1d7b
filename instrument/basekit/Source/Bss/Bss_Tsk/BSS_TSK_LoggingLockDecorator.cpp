/*
 * Brackets each call to the wrapped lock with two log lines, so a thread stuck in acquire shows as
 * an acquiring line without its acquired line.
 */
#include "Bss/Bss_Tsk/BSS_TSK_LoggingLockDecorator.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"

namespace BSS::TSK {

// Only addresses are kept, so lock, logger and name must outlive this object.
LoggingLockDecoratorC::LoggingLockDecoratorC(LockC& lock, BSS::DBG::DbgLogFileC& logger, const char* name)
    : m_pszName(name), m_poLog(&logger), m_poLock(&lock)
{
}

int LoggingLockDecoratorC::acquire()
{
    m_poLog->logPrintf(BSS::DBG::LEVEL_FINER, "acquiring %s\n", m_pszName);
    m_poLock->acquire();
    return m_poLog->logPrintf(BSS::DBG::LEVEL_FINE, "%s acquired\n", m_pszName);
}

int LoggingLockDecoratorC::release()
{
    m_poLog->logPrintf(BSS::DBG::LEVEL_FINER, "releasing %s\n", m_pszName);
    m_poLock->release();
    return m_poLog->logPrintf(BSS::DBG::LEVEL_FINE, "%s released\n", m_pszName);
}

} // namespace BSS::TSK
