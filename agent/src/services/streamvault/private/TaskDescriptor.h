#pragma once

#include "TimerTask.h"

#include <arvolt/service/ServiceForward.h>

#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <Poco/Util/Timer.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arvolt {

class ITask;

// One worker thread that runs every registered task once per notify(), plus periodic timer tasks
// fired by a timer thread of its own. Each notify() owes exactly one pass.
class TaskDescriptor : public Poco::Runnable
{
public:
    // Failures that leave a task's run() are logged to the logger.
    explicit TaskDescriptor(Poco::Logger& logger);
    // Stops and joins the worker, then finalizes every task and lets the timer tasks go.
    ~TaskDescriptor() override;

    TaskDescriptor(TaskDescriptor const&) = delete;
    TaskDescriptor& operator=(TaskDescriptor const&) = delete;

    void run() override;

    void notify();
    void wait();
    bool working() const;
    // The tasks are not owned; they must outlive the descriptor or stay until it finalized them.
    void addTask(ITask* task);
    // First run one period after the call, then every period (milliseconds).
    void addTimerTask(ITask* task, long period);
    // Once these return the worker runs the task no more: a pass that is running it is waited for
    // (unless the worker itself asks). The task is not finalized.
    void removeTask(ITask* task);
    void removeTimerTask(ITask* task);
    // Runs the callback once on the timer thread after the delay (milliseconds); cancelled when the
    // descriptor goes. For waits that must not block the worker.
    void schedule(long delay, std::function<void()> callback);

private:
    class Callback;

    void waitForPass();

    bool takePending();

    std::atomic<int> working_{1};
    // A notify() while the worker is busy costs two atomic operations; only a sleeping worker is
    // woken through the mutex and the condition.
    std::atomic<unsigned long> pending_{0};
    std::atomic<bool> sleeping_{false};
    std::mutex notifyMutex_;
    std::condition_variable condition_;
    std::mutex tasksMutex_;
    // Held by the worker for each pass, so that a removal can wait for the pass to end.
    std::mutex passMutex_;
    std::atomic<std::thread::id> workerId_{};
    std::vector<ITask*> tasks_;
    std::vector<TimerTask::Ptr> timerTasks_;
    // The worker's copies of both lists for one pass, kept to reuse their storage.
    std::vector<ITask*> passTasks_;
    std::vector<TimerTask::Ptr> passTimerTasks_;
    // Kept until they ran, so that the last reference is dropped here, after the run.
    std::vector<Poco::AutoPtr<Callback>> callbacks_;
    std::unique_ptr<Poco::Util::Timer> timer_;
    Poco::Logger& logger_;
    Poco::Thread thread_;
};

} // namespace arvolt
