/*
 * Reads and changes a consumer's time stamp kind under its lock, since loggers in other threads
 * ask for it.
 */
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogConsumer.h"

#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

namespace BSS::DBG {

TimeStampT DbgLogConsumerC::isWithTimeStamp() const
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    return m_eTimeStamp;
}

void DbgLogConsumerC::setWithTimeStamp(TimeStampT timeStamp)
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    m_eTimeStamp = timeStamp;
}

} // namespace BSS::DBG
