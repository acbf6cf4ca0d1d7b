#pragma once

#include <Poco/Util/TimerTask.h>

#include <atomic>

namespace arvolt {

class ITask;
class TaskDescriptor;

// A periodic task: the timer thread only counts firings and wakes the worker, which runs the
// wrapped task once per firing.
class TimerTask : public Poco::Util::TimerTask
{
public:
    using Ptr = Poco::AutoPtr<TimerTask>;

    TimerTask(ITask* task, TaskDescriptor& descriptor);
    ~TimerTask() override;

    void run() override;
    virtual void execute();
    virtual void clearExecute();
    bool executeSet() const;
    ITask* task() const;
    // Lets the task go without finalizing it; later firings do nothing.
    void detach();

private:
    std::atomic<ITask*> task_;
    TaskDescriptor& descriptor_;
    std::atomic<int> firings_{0};
};

} // namespace arvolt
