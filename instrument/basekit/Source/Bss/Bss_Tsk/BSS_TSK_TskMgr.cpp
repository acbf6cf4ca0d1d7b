/*
 * Keeps the process-wide table of priority and stack options by task type, and answers questions
 * about the calling thread.
 */
#include "BSS_TSK_TskMgr.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace BSS::TSK {

TaskMgrC& TaskMgrC::getInstance()
{
    static TaskMgrC instance;
    return instance;
}

TaskMgrC::TaskMgrC()
{
    initMap4Linux();
}

TaskMgrC::~TaskMgrC()
{
    m_mTaskOptions.clear();
}

void TaskMgrC::initMap4Linux()
{
    // Each type from 0 to 55 gets default options first; the two priorities below then override
    // single entries.
    for (TaskTypeT type = 0; type <= 55; ++type) {
        m_mTaskOptions[type] = TaskOptionC();
    }
    m_mTaskOptions[49].priority = 60;
    m_mTaskOptions[50].priority = 49;
}

bool TaskMgrC::isMainThread()
{
    // On Linux the main thread's id equals the process id.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

int TaskMgrC::getCurrentThreadPriority()
{
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) {
        return -1;
    }
    return param.sched_priority;
}

} // namespace BSS::TSK
