/*
 * Writes log lines to standard output and flushes each one at once; the lock keeps lines from
 * several threads whole.
 */
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogPrintfConsumer.h"

#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

#include <cstdio>

namespace BSS::DBG {

DbgLogPrintfConsumerC::DbgLogPrintfConsumerC(TimeStampT timeStamp)
{
    m_eTimeStamp = timeStamp;
}

void DbgLogPrintfConsumerC::write(const char* line, ErrorLevelsT)
{
    BSS::TSK::ScopedLockC lock(m_oLock);
    std::fputs(line, stdout);
    std::fflush(stdout);
}

} // namespace BSS::DBG
