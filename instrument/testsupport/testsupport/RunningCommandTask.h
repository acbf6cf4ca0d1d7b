#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"

#include <string>

namespace testsupport {

// A started command task, stopped and joined at the end of the scope.
class RunningCommandTask
{
public:
    explicit RunningCommandTask(const std::string& name, int maxMessages = 96);
    ~RunningCommandTask();
    RunningCommandTask(const RunningCommandTask&) = delete;
    RunningCommandTask& operator=(const RunningCommandTask&) = delete;

    // Stops and joins the task; what still uses it must go after this.
    void finish();
    BSS::TSK::CommandTaskC& task() { return m_task; }

private:
    BSS::TSK::CommandTaskC m_task;
    bool m_bFinished = false;
};

} // namespace testsupport
