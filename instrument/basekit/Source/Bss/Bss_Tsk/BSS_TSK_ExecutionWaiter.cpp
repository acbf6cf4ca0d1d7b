/*
 * Lets a thread wait for a posted function to run or for its task to stop. setExecuted and the
 * stop notification each set a flag under the mutex and wake wait, which also polls the task.
 */
#include "Bss/Bss_Tsk/BSS_TSK_ExecutionWaiter.h"

#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"

namespace BSS::TSK {

namespace {
// A stop that happens while the waiter attaches can slip past the stop notification; waits without
// limit therefore look at the task itself now and then.
constexpr int c_iRecheckMs = 50;
} // namespace

AsyncExecutionWaiterC::AsyncExecutionWaiterC(CommandTaskC& task)
    : m_bStopped(false), m_bExecuted(false), m_rTask(task)
{
    attach(&task.getStopSubject());
    boost::lock_guard<boost::mutex> lock(m_oMutex);
    // This can overwrite a stop that update has just recorded if isRunning still returns true;
    // isStoppedLocked corrects that during wait.
    m_bStopped = !task.isRunning();
}

AsyncExecutionWaiterC::~AsyncExecutionWaiterC()
{
    detach();
}

void AsyncExecutionWaiterC::update(int, int, const boost::shared_ptr<MsgObjectI>&)
{
    boost::lock_guard<boost::mutex> lock(m_oMutex);
    m_bStopped = true;
    m_oCondition.notify_all();
}

void AsyncExecutionWaiterC::setExecuted()
{
    boost::lock_guard<boost::mutex> lock(m_oMutex);
    m_bExecuted = true;
    m_oCondition.notify_all();
}

bool AsyncExecutionWaiterC::isExecuted()
{
    boost::lock_guard<boost::mutex> lock(m_oMutex);
    return m_bExecuted;
}

bool AsyncExecutionWaiterC::isStoppedLocked()
{
    if (!m_bStopped && !m_rTask.isRunning()) {
        m_bStopped = true;
    }
    return m_bStopped;
}

int AsyncExecutionWaiterC::wait(int ms)
{
    const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(ms < 0 ? 0 : ms);
    boost::unique_lock<boost::mutex> lock(m_oMutex);
    for (;;) {
        // Execution is tested before the stop, so a function that ran just before the task stopped
        // still counts as executed.
        if (m_bExecuted) {
            return WAIT_EXECUTED;
        }
        if (isStoppedLocked()) {
            return WAIT_STOPPED;
        }
        // Sleeps are cut at the deadline: 120 ms becomes about 50, 50 and 20.
        auto until = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(c_iRecheckMs);
        if (ms >= 0) {
            if (boost::chrono::steady_clock::now() >= deadline) {
                return WAIT_TIMEOUT;
            }
            if (deadline < until) {
                until = deadline;
            }
        }
        m_oCondition.wait_until(lock, until);
    }
}

} // namespace BSS::TSK
