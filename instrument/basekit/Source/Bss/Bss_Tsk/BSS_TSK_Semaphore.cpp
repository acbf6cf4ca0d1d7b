/*
 * Counts tokens under a mutex and lets threads wait on a condition variable until one is free. The
 * blocking calls all end in tryWait(), which reports failure as false; wait() turns that into a
 * LockingExceptionC. signal() returns a token and wakes at most one waiter.
 */
#include "Bss/Bss_Tsk/BSS_TSK_Semaphore.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_LockingException.h"

#include <boost/chrono.hpp>

namespace BSS::TSK {

namespace {
BSS::DBG::DbgLogFileC s_oLog("Semaphore");
}

SemaphoreC::SemaphoreC(int maxAvailableTokens, int initiallyAvailableTokens)
    : m_iAvailable(initiallyAvailableTokens), m_iMaximum(maxAvailableTokens)
{
    if (initiallyAvailableTokens > maxAvailableTokens) {
        SYS_Assert("initiallyAvailableTokens <= maxAvailableTokens", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
}

SemaphoreC::~SemaphoreC() = default;

int SemaphoreC::acquire()
{
    wait(-1);
    return 0;
}

int SemaphoreC::acquireWithTimeout(int timeoutMs)
{
    wait(timeoutMs);
    return 0;
}

int SemaphoreC::signal()
{
    bool waiting = false;
    {
        boost::unique_lock<boost::mutex> lock(m_oMutex);
        // At the maximum the signal is dropped: with maximum 1 and 1 available, another signal
        // leaves 1.
        if (m_iAvailable >= m_iMaximum) {
            return 0;
        }
        ++m_iAvailable;
        waiting = m_iWaiting > 0;
    }
    // A waiter counts itself under the mutex before it sleeps, so none is missed.
    if (waiting) {
        m_oCondition.notify_one();
    }
    return 0;
}

bool SemaphoreC::tryWait(int timeoutMs)
{
    try {
        boost::unique_lock<boost::mutex> lock(m_oMutex);
        // A free token, or no time to wait: no clock is read.
        if (m_iAvailable > 0 || timeoutMs == 0) {
            if (m_iAvailable <= 0) {
                return false;
            }
            --m_iAvailable;
            return true;
        }
        // Takes this thread off the waiting count on every way out, exceptions included. Declared
        // after the lock, it is destroyed before the mutex is released, so the count changes only
        // under the mutex.
        struct WaitingC
        {
            explicit WaitingC(int& count) : m_riCount(count) { ++m_riCount; }
            ~WaitingC() { --m_riCount; }
            int& m_riCount;
        } waiting(m_iWaiting);
        // One fixed deadline, so spurious wake-ups do not extend the wait; a negative timeout does
        // not use it.
        const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeoutMs);
        while (m_iAvailable <= 0) {
            if (timeoutMs < 0) {
                m_oCondition.wait(lock);
            } else if (m_oCondition.wait_until(lock, deadline) == boost::cv_status::timeout &&
                       m_iAvailable <= 0) {
                // Only without a token: one that arrived together with the timeout is still taken.
                return false;
            }
        }
        --m_iAvailable;
        return true;
    } catch (const boost::thread_interrupted&) {
        // Passed on, so that an interruption does not look like a timeout to the caller.
        throw;
    } catch (const std::exception& e) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "SemaphoreC::tryWait = %s\n", e.what());
        return false;
    }
}

void SemaphoreC::wait(int timeoutMs)
{
    if (!tryWait(timeoutMs)) {
        throw LockingExceptionC(LOCKING_WAIT_FAILED);
    }
}

} // namespace BSS::TSK
