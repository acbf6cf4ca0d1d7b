/*
 * Builds shared and exclusive access from two mutexes: one guards the reader count, the other is
 * held by a writer or by the readers as a group.
 */
#include "Mal/Mal_Tsk/MAL_TSK_ReaderWriterLock.h"

#include "MAL_TSK_Mutex.h"

namespace MAL::TSK {

bool ReadLockC::acquire(unsigned int)
{
    m_poOwner->enterRead();
    return true;
}

void ReadLockC::release()
{
    m_poOwner->exitRead();
}

bool WriteLockC::acquire(unsigned int)
{
    m_poOwner->enterWrite();
    return true;
}

void WriteLockC::release()
{
    m_poOwner->exitWrite();
}

void ReaderWriterLockC::enterRead()
{
    // Stays held while the first reader waits for the resource, so later readers queue here until
    // the writer leaves.
    MutexGuardC guard(m_oCounterMutex);
    if (m_uiReaders == 0) {
        acquireOrPanic(m_oResourceMutex); // released by the last reader, maybe on another thread
    }
    ++m_uiReaders;
}

void ReaderWriterLockC::exitRead()
{
    MutexGuardC guard(m_oCounterMutex);
    // An unmatched exit leaves the count at 0 instead of wrapping it.
    if (m_uiReaders == 0) {
        return;
    }
    if (--m_uiReaders == 0) {
        m_oResourceMutex.release();
    }
}

void ReaderWriterLockC::enterWrite()
{
    acquireOrPanic(m_oResourceMutex);
}

void ReaderWriterLockC::exitWrite()
{
    m_oResourceMutex.release();
}

} // namespace MAL::TSK
