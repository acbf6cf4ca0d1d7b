/*
 * Implements an event as a flag under a mutex, with a condition variable to wake its waiters.
 * waitNoException reports the outcome as a result code, and wait turns every code other than RC_OK
 * into an exception.
 */
#include "Bss/Bss_Tsk/BSS_TSK_Event.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_LockingException.h"

#include <boost/chrono.hpp>

namespace BSS::TSK {

namespace {
BSS::DBG::DbgLogFileC s_oLog("Event");
}

EventC::EventC(bool manualReset, bool initialState) : m_bManualReset(manualReset), m_bSignalled(initialState)
{
}

EventC::~EventC() = default;

void EventC::setEvent()
{
    {
        // Changing the flag under the mutex keeps a waiter from missing it between its check and
        // its sleep.
        boost::unique_lock<boost::mutex> lock(m_oStateMutex);
        m_bSignalled = true;
    }
    if (m_bManualReset) {
        m_oCondition.notify_all();
    } else {
        m_oCondition.notify_one();
    }
}

void EventC::resetEvent()
{
    boost::unique_lock<boost::mutex> lock(m_oStateMutex);
    m_bSignalled = false;
}

int EventC::waitNoException(int timeoutMs) const
{
    if (timeoutMs < 0) {
        timeoutMs = -1;
    }
    try {
        // The deadline is fixed once, so spurious wake-ups do not lengthen the wait. A timeout of
        // 0 succeeds only if the flag is already set.
        const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeoutMs);
        boost::unique_lock<boost::mutex> lock(m_oStateMutex);
        while (!m_bSignalled) {
            if (timeoutMs < 0) {
                m_oCondition.wait(lock);
            } else if (m_oCondition.wait_until(lock, deadline) == boost::cv_status::timeout &&
                       !m_bSignalled) {
                return RC_TIMEOUT;
            }
        }
        // Automatic reset consumes the signal, so two setEvent calls before a wait release just
        // one.
        if (!m_bManualReset) {
            m_bSignalled = false;
        }
        return RC_OK;
    } catch (const std::exception& e) {
        s_oLog.logPrintf(BSS::DBG::LEVEL_ERROR, "EventC::waitNoException = %s\n", e.what());
        return RC_FAILED;
    }
}

void EventC::wait(int timeoutMs) const
{
    const int rc = waitNoException(timeoutMs);
    if (rc != RC_OK) {
        throw LockingExceptionC(rc);
    }
}

} // namespace BSS::TSK
