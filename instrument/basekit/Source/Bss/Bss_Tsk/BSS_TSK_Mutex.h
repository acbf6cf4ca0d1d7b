#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Lock.h"

#include <pthread.h>

namespace BSS::TSK {

// Recursive mutex: the owning thread may take it again.
class MutexC : public LockC
{
public:
    MutexC();
    ~MutexC() override;
    MutexC(const MutexC&) = delete;
    MutexC& operator=(const MutexC&) = delete;

    int acquire() override;
    int release() override;
    int lock() { return acquire(); }
    bool tryLock();

private:
    pthread_mutex_t m_oMutex;
};

} // namespace BSS::TSK
