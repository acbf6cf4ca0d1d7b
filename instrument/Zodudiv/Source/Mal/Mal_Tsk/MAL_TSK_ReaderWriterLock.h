#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_TimedMutex.h"

namespace MAL::TSK {

class ReaderWriterLockC;

// The reading side of a reader-writer lock as a plain lock; the time-out is ignored.
class ReadLockC : public LockC
{
public:
    explicit ReadLockC(ReaderWriterLockC& owner) : m_poOwner(&owner) {}
    bool acquire(unsigned int timeoutMs) override;
    void release() override;

private:
    ReaderWriterLockC* m_poOwner;
};

// The writing side of a reader-writer lock as a plain lock; the time-out is ignored.
class WriteLockC : public LockC
{
public:
    explicit WriteLockC(ReaderWriterLockC& owner) : m_poOwner(&owner) {}
    bool acquire(unsigned int timeoutMs) override;
    void release() override;

private:
    ReaderWriterLockC* m_poOwner;
};

// Reader-preferring lock: the first reader takes the resource mutex, the last reader releases it.
class ReaderWriterLockC
{
public:
    ReaderWriterLockC() : m_oReadLock(*this), m_oWriteLock(*this) {}
    virtual ~ReaderWriterLockC() = default;
    ReaderWriterLockC(const ReaderWriterLockC&) = delete;
    ReaderWriterLockC& operator=(const ReaderWriterLockC&) = delete;

    void enterRead();
    void exitRead();
    void enterWrite();
    void exitWrite();
    ReadLockC& getReadLock() { return m_oReadLock; }
    WriteLockC& getWriteLock() { return m_oWriteLock; }

private:
    MutexC m_oCounterMutex;
    MutexC m_oResourceMutex;
    unsigned int m_uiReaders = 0;
    ReadLockC m_oReadLock;
    WriteLockC m_oWriteLock;
};

} // namespace MAL::TSK
