#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_TimeoutableLock.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace BSS::TSK {

// Counting semaphore with a maximum; signals beyond the maximum are lost. Waits run on the monotonic clock
// and are interruption points of the thread library.
class SemaphoreC : public TimeoutableLockC
{
public:
    SemaphoreC(int maxAvailableTokens, int initiallyAvailableTokens);
    ~SemaphoreC() override;

    int acquire() override;
    int release() override { return signal(); }
    int acquireWithTimeout(int timeoutMs) override;

    int signal();
    bool tryWait(int timeoutMs);
    void wait(int timeoutMs);

private:
    mutable boost::mutex m_oMutex;
    boost::condition_variable m_oCondition;
    int m_iAvailable;
    int m_iMaximum;
    // Threads inside a wait; a signal that finds none skips the notification.
    int m_iWaiting = 0;
};

} // namespace BSS::TSK
