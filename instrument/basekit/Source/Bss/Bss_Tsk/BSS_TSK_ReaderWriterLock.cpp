/*
 * Builds a shared and exclusive lock from a one-token semaphore and a reader count guarded by a
 * mutex. The adapter classes forward to the owner's enter, exit and try methods, and each
 * successful entry needs one matching exit.
 */
#include "Bss/Bss_Tsk/BSS_TSK_ReaderWriterLock.h"

#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

namespace BSS::TSK {

int ReadLockC::acquire()
{
    m_poOwner->enterRead();
    return 0;
}

int ReadLockC::release()
{
    m_poOwner->exitRead();
    return 0;
}

int WriteLockC::acquire()
{
    m_poOwner->enterWrite();
    return 0;
}

int WriteLockC::release()
{
    m_poOwner->exitWrite();
    return 0;
}

bool TryReadLockC::checkForAcquire()
{
    return m_poOwner->tryEnterRead();
}

int TryReadLockC::release()
{
    m_poOwner->exitRead();
    return 0;
}

bool TryWriteLockC::checkForAcquire()
{
    return m_poOwner->tryEnterWrite();
}

int TryWriteLockC::release()
{
    m_poOwner->exitWrite();
    return 0;
}

ReaderWriterLockC::ReaderWriterLockC()
    : m_oWriteSemaphore(1, 1), m_oReadLock(this), m_oWriteLock(this), m_oTryReadLock(this),
      m_oTryWriteLock(this)
{
}

ReaderWriterLockC::~ReaderWriterLockC() = default;

void ReaderWriterLockC::enterWrite()
{
    m_oWriteSemaphore.wait(-1);
}

bool ReaderWriterLockC::tryEnterWrite()
{
    return m_oWriteSemaphore.tryWait(0);
}

void ReaderWriterLockC::exitWrite()
{
    m_oWriteSemaphore.signal();
}

void ReaderWriterLockC::enterRead()
{
    ScopedLockC lock(m_oReaderCountLock);
    // The step from 0 to 1 takes the token for all readers. The mutex stays held during that wait,
    // so later readers queue here until the writer leaves.
    if (m_iReaderCount++ == 0) {
        enterWrite();
    }
}

bool ReaderWriterLockC::tryEnterRead()
{
    ScopedLockC lock(m_oReaderCountLock);
    // If a writer has the token, the count has gone from 0 to 1 and must return to 0, or the next
    // reader would enter without the token.
    if (m_iReaderCount++ == 0 && !tryEnterWrite()) {
        --m_iReaderCount;
        return false;
    }
    return true;
}

void ReaderWriterLockC::exitRead()
{
    ScopedLockC lock(m_oReaderCountLock);
    if (m_iReaderCount-- == 1) {
        exitWrite();
    }
}

bool ReaderWriterLockC::isWriteLockActive()
{
    ScopedLockC lock(m_oReaderCountLock);
    return m_iReaderCount == 1;
}

} // namespace BSS::TSK
