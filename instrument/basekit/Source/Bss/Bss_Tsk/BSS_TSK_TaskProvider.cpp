/*
 * Chooses between a shared pool and dedicated tasks each time it is called. ReleaseTask decides by
 * the pool set at that moment, so the pool must not change while a task is out.
 */
#include "Bss/Bss_Tsk/BSS_TSK_TaskProvider.h"

#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTaskPool.h"

namespace BSS::TSK {

bool TaskProviderC::UsingTaskPool() const
{
    return m_pPool != nullptr && !m_pPool->isPoolDisabled();
}

CommandTaskI* TaskProviderC::GetTask(TaskTypeT type, const std::string& name, int maxMsgCount,
                                     int commandQueueTimeoutMs, bool flag, bool executeQueueBeforeStop)
{
    // With a pool set, the type, queue time-out and flag are not used.
    if (m_pPool != nullptr) {
        return m_pPool->GetTask(name, maxMsgCount, executeQueueBeforeStop);
    }
    CommandTaskC* task = new CommandTaskC(type, name, maxMsgCount, commandQueueTimeoutMs, flag);
    task->setExecuteQueueBeforeStop(executeQueueBeforeStop);
    return task;
}

void TaskProviderC::ReleaseTask(CommandTaskI*& task)
{
    if (m_pPool != nullptr) {
        m_pPool->ReleaseTask(task);
    } else {
        delete task;
    }
    task = nullptr;
}

} // namespace BSS::TSK
