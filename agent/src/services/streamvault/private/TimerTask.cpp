/*
 * Turns firings counted on the timer thread into runs on the worker, which calls executeSet(),
 * execute() and clearExecute() in that order.
 */
#include "TimerTask.h"

#include "ITask.h"
#include "TaskDescriptor.h"

namespace arvolt {

TimerTask::TimerTask(ITask* task, TaskDescriptor& descriptor) : task_(task), descriptor_(descriptor) {}

TimerTask::~TimerTask()
{
    if (ITask* task = task_)
        task->finalize();
}

void TimerTask::run()
{
    ++firings_;
    descriptor_.notify();
}

void TimerTask::execute()
{
    if (ITask* task = task_)
        task->run();
}

ITask* TimerTask::task() const
{
    return task_;
}

void TimerTask::detach()
{
    task_ = nullptr;
}

void TimerTask::clearExecute()
{
    int const left = --firings_;
    // Three firings before one pass leave 2, so a further notify() brings the next pass, until 0
    // is left.
    if (left > 0)
        descriptor_.notify();
    else if (left < 0)
        firings_ = 0;
}

bool TimerTask::executeSet() const
{
    return firings_ > 0;
}

} // namespace arvolt
