/*
 * Runs a command task from construction until finish() or the destructor, whichever comes first,
 * stops and joins it.
 */
#include "testsupport/RunningCommandTask.h"

namespace testsupport {

RunningCommandTask::RunningCommandTask(const std::string& name, int maxMessages)
    : m_task(0, name, maxMessages, 550, false)
{
    m_task.start(0);
}

RunningCommandTask::~RunningCommandTask()
{
    finish();
}

void RunningCommandTask::finish()
{
    if (!m_bFinished) {
        // Makes the destructor's later call a no-op.
        m_bFinished = true;
        m_task.stop(0);
        m_task.waitForStop(-1);
    }
}

} // namespace testsupport
