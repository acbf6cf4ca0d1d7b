/*
 * Offers a semaphore through the lock interface: acquire() consumes a signal and release() gives
 * one.
 */
#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Semaphore.h"
#include "Mal/Mal_Tsk/MAL_TSK_Lock.h"

namespace MAL::TSK {

// Binary semaphore that starts empty.
class SemaphoreC : public LockC
{
public:
    SemaphoreC();
    SemaphoreC(const SemaphoreC&) = delete;
    SemaphoreC& operator=(const SemaphoreC&) = delete;

    bool wait(unsigned int timeoutMs);
    void signal();
    // The first acquire() fails on its time-out unless a signal() or release() comes first.
    bool acquire(unsigned int timeoutMs) override { return wait(timeoutMs); }
    void release() override { signal(); }

private:
    BSS::TSK::SemaphoreC m_oSemaphore;
};

} // namespace MAL::TSK
