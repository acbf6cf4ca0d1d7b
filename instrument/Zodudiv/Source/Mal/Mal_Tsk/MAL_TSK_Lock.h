#pragma once

namespace MAL::TSK {

// A lock with a millisecond time-out; 0xFFFFFFFF waits without limit.
class LockC
{
public:
    virtual ~LockC() = default;
    virtual bool acquire(unsigned int timeoutMs) = 0;
    virtual void release() = 0;
};

// Holds a lock for its scope; the lock is expected to be taken already.
class GuardC
{
public:
    explicit GuardC(LockC* lock) : m_poLock(lock) {}
    ~GuardC()
    {
        if (m_poLock != nullptr) {
            m_poLock->release();
        }
    }
    GuardC(const GuardC&) = delete;
    GuardC& operator=(const GuardC&) = delete;

private:
    LockC* m_poLock;
};

} // namespace MAL::TSK
