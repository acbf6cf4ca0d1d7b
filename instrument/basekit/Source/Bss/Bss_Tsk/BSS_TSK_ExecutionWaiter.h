#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"

#include <boost/function.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace BSS::TSK {

class CommandTaskC;

// Waits until a posted function has run on a command task, or the task has stopped.
class AsyncExecutionWaiterC : public ObserverC
{
public:
    enum WaitResultT { WAIT_EXECUTED = 0, WAIT_STOPPED = 1, WAIT_TIMEOUT = 2 };

    explicit AsyncExecutionWaiterC(CommandTaskC& task);
    ~AsyncExecutionWaiterC() override;

    // The stop notification of the task.
    void update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override;
    bool isSynchron() override { return true; }

    void setExecuted();
    bool isExecuted();
    // WAIT_EXECUTED, WAIT_STOPPED (stopped without executing) or WAIT_TIMEOUT; a negative ms waits
    // without limit.
    int wait(int ms);

private:
    bool isStoppedLocked();

    bool m_bStopped;
    bool m_bExecuted;
    boost::mutex m_oMutex;
    boost::condition_variable m_oCondition;
    CommandTaskC& m_rTask;
};

// A waiter that also holds the function to run.
class GenericSyncExecutionWaiterC : public AsyncExecutionWaiterC
{
public:
    GenericSyncExecutionWaiterC(CommandTaskC& task, const boost::function<void()>& fn)
        : AsyncExecutionWaiterC(task), m_oFunction(fn)
    {
    }

    // Throws boost::bad_function_call for an empty function.
    void run() { m_oFunction(); }

private:
    boost::function<void()> m_oFunction;
};

} // namespace BSS::TSK
