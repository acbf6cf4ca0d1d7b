#pragma once

#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

#include <map>

namespace BSS::TSK {

using TaskTypeT = int;

// The process-wide table of task types: scheduling priority and stack size per type.
class TaskMgrC
{
public:
    class TaskOptionC
    {
    public:
        int priority = 0;           // 0: keep the inherited scheduling; otherwise SCHED_FIFO
        unsigned int stackSize = 0; // bytes; 0: the thread library's default
    };

    static TaskMgrC& getInstance();

    TaskMgrC();
    ~TaskMgrC();

    void initMap4Linux();

    // A type without an entry is reported and then treated as priority 0 and default stack.
    int getPriority(TaskTypeT taskIdx) { return lookup(taskIdx).priority; }
    unsigned int getStackSize(TaskTypeT taskIdx) { return lookup(taskIdx).stackSize; }

    static bool isMainThread();
    static int getCurrentThreadPriority();

private:
    TaskOptionC lookup(TaskTypeT taskIdx)
    {
        ScopedLockC lock(m_oLock);
        if (m_mTaskOptions.find(taskIdx) == m_mTaskOptions.end()) {
            SYS_Assert("m_mTaskOptions.find( taskIdx ) != m_mTaskOptions.end()", 0, 0,
                       "Source/Ext_Hdr/BSS_TSK_TskMgr", __LINE__);
        }
        return m_mTaskOptions[taskIdx];
    }

    std::map<TaskTypeT, TaskOptionC> m_mTaskOptions;
    MutexC m_oLock;
};

} // namespace BSS::TSK
