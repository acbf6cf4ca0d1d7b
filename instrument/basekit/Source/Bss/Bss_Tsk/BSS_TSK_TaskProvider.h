#pragma once

#include "BSS_TSK_TskMgr.h"

#include <string>

namespace BSS::TSK {

class CommandTaskI;
class CommandTaskPoolI;

// Hands out command tasks: from the pool when one is set, otherwise new dedicated tasks.
class TaskProviderC
{
public:
    TaskProviderC() = default;
    void SetTaskPool(CommandTaskPoolI* pool) { m_pPool = pool; }
    bool UsingTaskPool() const;
    // Without a pool: a new, unstarted CommandTaskC the caller owns until ReleaseTask.
    CommandTaskI* GetTask(TaskTypeT type, const std::string& name, int maxMsgCount, int commandQueueTimeoutMs,
                          bool flag, bool executeQueueBeforeStop);
    void ReleaseTask(CommandTaskI*& task);

private:
    CommandTaskPoolI* m_pPool = nullptr;
};

} // namespace BSS::TSK
