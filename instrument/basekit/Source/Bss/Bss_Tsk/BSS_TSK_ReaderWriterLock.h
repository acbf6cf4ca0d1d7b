/*
 * Offers one reader-writer lock through four small lock objects, so that code written for LockC or
 * TryLockI can use either side. The owner embeds these adapters and each points back to it; they
 * hold no lock state of their own.
 */
#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Lock.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_Semaphore.h"

namespace BSS::TSK {

class ReaderWriterLockC;

class ReadLockC : public LockC
{
public:
    explicit ReadLockC(ReaderWriterLockC* owner) : m_poOwner(owner) {}
    int acquire() override;
    int release() override;

private:
    ReaderWriterLockC* m_poOwner;
};

class WriteLockC : public LockC
{
public:
    explicit WriteLockC(ReaderWriterLockC* owner) : m_poOwner(owner) {}
    int acquire() override;
    int release() override;

private:
    ReaderWriterLockC* m_poOwner;
};

// checkForAcquire() really takes the read side when it returns true, and release() is then owed;
// after false it must not be called.
class TryReadLockC : public TryLockI
{
public:
    explicit TryReadLockC(ReaderWriterLockC* owner) : m_poOwner(owner) {}
    bool checkForAcquire() override;
    int release() override;

private:
    ReaderWriterLockC* m_poOwner;
};

class TryWriteLockC : public TryLockI
{
public:
    explicit TryWriteLockC(ReaderWriterLockC* owner) : m_poOwner(owner) {}
    bool checkForAcquire() override;
    int release() override;

private:
    ReaderWriterLockC* m_poOwner;
};

// Many readers or one writer. The first reader holds the write semaphore for all readers; the semaphore
// has no owner, so neither lock nests on one thread.
class ReaderWriterLockC
{
public:
    ReaderWriterLockC();
    virtual ~ReaderWriterLockC();
    // A copied lock would carry adapters that still point at the original.
    ReaderWriterLockC(const ReaderWriterLockC&) = delete;
    ReaderWriterLockC& operator=(const ReaderWriterLockC&) = delete;

    // The returned references point into this object and must not outlive it.
    LockC& getReadLock() { return m_oReadLock; }
    LockC& getWriteLock() { return m_oWriteLock; }
    TryLockI& getTryReadLock() { return m_oTryReadLock; }
    TryLockI& getTryWriteLock() { return m_oTryWriteLock; }

    void enterRead();
    void exitRead();
    bool tryEnterRead();
    void enterWrite();
    void exitWrite();
    bool tryEnterWrite();
    bool isWriteLockActive();

private:
    MutexC m_oReaderCountLock;
    // Guarded by m_oReaderCountLock; the steps between 0 and 1 take and return the token.
    int m_iReaderCount = 0;
    SemaphoreC m_oWriteSemaphore;
    ReadLockC m_oReadLock;
    WriteLockC m_oWriteLock;
    TryReadLockC m_oTryReadLock;
    TryWriteLockC m_oTryWriteLock;
};

} // namespace BSS::TSK
