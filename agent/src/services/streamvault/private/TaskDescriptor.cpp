#include "TaskDescriptor.h"

#include "ITask.h"

#include <utilh/getWhat.h>

#include <Poco/Logger.h>

#include <algorithm>
#include <string>

namespace arvolt {

namespace {

// A task's failure is logged, never passed on: the worker goes on with the next task.
template <class Work> void runLogged(Poco::Logger& logger, char const* what, Work const& work)
{
    try {
        work();
    } catch (std::exception const& e) {
        logger.error(std::string(what) + " failed: " + utilh::getWhat(e));
    } catch (...) {
        logger.error(std::string(what) + " failed with an unknown exception");
    }
}

} // namespace

class TaskDescriptor::Callback : public Poco::Util::TimerTask
{
public:
    explicit Callback(std::function<void()> callback) : callback_(std::move(callback)) {}
    void run() override
    {
        callback_();
        ran_.store(true, std::memory_order_release);
    }
    bool ran() const { return ran_.load(std::memory_order_acquire); }

private:
    std::function<void()> callback_;
    std::atomic<bool> ran_{false};
};

TaskDescriptor::TaskDescriptor(Poco::Logger& logger)
    : timer_(std::make_unique<Poco::Util::Timer>()), logger_(logger)
{
    thread_.start(*this);
}

TaskDescriptor::~TaskDescriptor()
{
    working_ = 0;
    notify();
    // Joined even when it has left run() already: the join orders its last accesses before what
    // follows.
    thread_.join();
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        for (ITask* task : tasks_)
            task->finalize();
        tasks_.clear();
    }
    std::unique_ptr<Poco::Util::Timer> timer;
    std::vector<TimerTask::Ptr> released;
    std::vector<Poco::AutoPtr<Callback>> callbacks;
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        timer.swap(timer_);
        released.swap(timerTasks_);
        callbacks.swap(callbacks_);
    }
    timer.reset();
    released.clear();
    callbacks.clear();
}

// The worker announces its sleep before it looks at the count, a notifier raises the count before
// it looks for a sleeper: one of them sees the other, so no wake-up is lost. The first notifier
// to see the sleeper wakes it; the others find it awake already, also while it has yet to run.
void TaskDescriptor::notify()
{
    ++pending_;
    if (!sleeping_.exchange(false))
        return;
    {
        std::lock_guard<std::mutex> lock(notifyMutex_);
    }
    condition_.notify_one();
}

bool TaskDescriptor::takePending()
{
    unsigned long pending = pending_;
    while (pending > 0)
        if (pending_.compare_exchange_weak(pending, pending - 1))
            return true;
    return false;
}

void TaskDescriptor::wait()
{
    if (takePending())
        return;
    std::unique_lock<std::mutex> lock(notifyMutex_);
    for (;;) {
        sleeping_ = true;
        if (takePending())
            break;
        condition_.wait(lock);
    }
    sleeping_ = false;
}

bool TaskDescriptor::working() const
{
    return working_ == 1;
}

void TaskDescriptor::addTask(ITask* task)
{
    std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks_.push_back(task);
}

void TaskDescriptor::addTimerTask(ITask* task, long period)
{
    std::lock_guard<std::mutex> lock(tasksMutex_);
    TimerTask::Ptr timerTask(new TimerTask(task, *this));
    timer_->scheduleAtFixedRate(timerTask, period, period);
    timerTasks_.push_back(timerTask);
}

void TaskDescriptor::removeTask(ITask* task)
{
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), task), tasks_.end());
    }
    waitForPass();
}

void TaskDescriptor::removeTimerTask(ITask* task)
{
    std::vector<TimerTask::Ptr> removed;
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        for (auto it = timerTasks_.begin(); it != timerTasks_.end();) {
            if ((*it)->task() == task) {
                (*it)->cancel();
                removed.push_back(*it);
                it = timerTasks_.erase(it);
            } else {
                ++it;
            }
        }
    }
    waitForPass();
    // The timer may still hold the firing; it must not reach the task any more.
    for (auto& timerTask : removed)
        timerTask->detach();
}

void TaskDescriptor::waitForPass()
{
    if (workerId_.load() != std::this_thread::get_id())
        std::lock_guard<std::mutex> pass(passMutex_);
}

void TaskDescriptor::schedule(long delay, std::function<void()> callback)
{
    std::lock_guard<std::mutex> lock(tasksMutex_);
    if (!timer_)
        return;
    callbacks_.erase(
        std::remove_if(callbacks_.begin(), callbacks_.end(), [](auto const& c) { return c->ran(); }),
        callbacks_.end());
    Poco::AutoPtr<Callback> task(new Callback(std::move(callback)));
    callbacks_.push_back(task);
    timer_->schedule(task, Poco::Timestamp() + delay * 1000);
}

void TaskDescriptor::run()
{
    workerId_ = std::this_thread::get_id();
    while (working()) {
        wait();
        if (!working())
            return;
        std::lock_guard<std::mutex> pass(passMutex_);
        {
            std::lock_guard<std::mutex> lock(tasksMutex_);
            passTimerTasks_.assign(timerTasks_.begin(), timerTasks_.end());
            passTasks_.assign(tasks_.begin(), tasks_.end());
        }
        for (auto& timerTask : passTimerTasks_) {
            if (!timerTask->executeSet())
                continue;
            runLogged(logger_, "Timer task", [&] { timerTask->execute(); });
            timerTask->clearExecute();
        }
        for (ITask* task : passTasks_) {
            runLogged(logger_, "Task", [&] { task->run(); });
        }
        // The pass's references go with it, as before: a removed timer task's last one may be here.
        passTimerTasks_.clear();
    }
}

} // namespace arvolt
