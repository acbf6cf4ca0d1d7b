/*
 * Runs tasks on a Poco thread pool with a limited number of workers and a queue for the rest.
 * start() either reserves a worker and launches it or queues the task, and a worker that ends its
 * task takes the next from the queue on the same thread. The lists running and waiting and the
 * count workers change together under one mutex. A reserved place is given back by next() when a
 * worker leaves, or by launch() when no thread could be had.
 */
#include "CustomTaskManager.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <stdexcept>

namespace arvolt {

namespace {

// Any value below 1 means one thread per processor: 0 on a machine with 8 processors gives 8.
int threadsFor(int configured)
{
    return configured < 1 ? static_cast<int>(Poco::Environment::processorCount()) : configured;
}

// How long a start waits for a pool thread whose task has just ended to become idle again.
Poco::Timespan const POOL_SETTLE_TIME(5, 0);

} // namespace

// Runs its first task, then, as long as tasks wait, the next one, on the same pool thread.
class CustomTaskManager::Worker : public Poco::Runnable
{
public:
    Worker(CustomTaskManager& manager, TaskPtr task) : manager(manager), task(std::move(task)) {}

    void run() override
    {
        while (task) {
            task->run();
            manager.finished(task.get());
            task.reset(); // the run's context and script heap go before the next run starts
            task = manager.next();
        }
        // The pool keeps only a plain pointer, so a started worker frees itself, and nothing may
        // touch its members after this. One that never started is deleted by launch().
        delete this;
    }

private:
    CustomTaskManager& manager;
    TaskPtr task;
};

// The base class is built before the member threads, so the number is worked out twice.
CustomTaskManager::CustomTaskManager(int threadCount, Poco::Logger& logger)
    : Poco::ThreadPool(1, threadsFor(threadCount), 60, 0), logger(logger), threads(threadsFor(threadCount))
{
}

CustomTaskManager::~CustomTaskManager()
{
    // The workers use the mutex and lists of this object, so they must have ended before the
    // members are destroyed.
    terminate();
}

void CustomTaskManager::start(Poco::Task* task)
{
    // Takes hold of the task at once, so it is also released when the start is refused or throws.
    TaskPtr owned(task);
    {
        Poco::FastMutex::ScopedLock lock(mutex);
        if (stopFlag.value() != 0) {
            return; // terminated: nothing starts any more
        }
        if (workers >= threads) {
            if (waiting.size() >= MAX_WAITING) {
                throw std::runtime_error("Error starting new workflow task - run out of resources.");
            }
            waiting.push_back(owned);
            return;
        }
        // Reserved under the lock, before any thread is sought, so that parallel starts cannot
        // exceed the limit together and stop() can already find the task.
        running.push_back(owned);
        ++workers;
    }
    // Called without the lock, because launching may poll for seconds and takes the mutex itself
    // on failure.
    launch(owned);
}

void CustomTaskManager::launch(TaskPtr const& task)
{
    auto* worker = new Worker(*this, task);
    // Undoes the reservation made by the caller. The task is dropped, not put back in the queue.
    auto const abandon = [&] {
        delete worker;
        Poco::FastMutex::ScopedLock lock(mutex);
        running.erase(std::remove(running.begin(), running.end(), task), running.end());
        --workers;
    };
    // A thread whose worker has just left is counted busy by the pool for a moment longer: poll
    // that moment out rather than leave the task waiting beside an idle thread.
    Poco::Timestamp const started;
    while (true) {
        try {
            // The check and the start are separate steps, so another start can take the thread
            // between them; that exception just leads to another round.
            if (Poco::ThreadPool::available() > 0) {
                Poco::ThreadPool::start(*worker);
                return;
            }
        } catch (Poco::NoThreadAvailableException const&) {
            // Taken by another start in between: poll on.
        } catch (...) {
            abandon();
            throw;
        }
        if (started.isElapsed(POOL_SETTLE_TIME.totalMicroseconds())) {
            break;
        }
        Poco::Thread::yield();
    }
    abandon();
    // Reported only in the log: the caller of start() gets no exception in this case.
    logger.error("Error starting new workflow task - no pool thread became free.");
}

void CustomTaskManager::finished(Poco::Task* task)
{
    Poco::FastMutex::ScopedLock lock(mutex);
    running.erase(
        std::remove_if(running.begin(), running.end(), [&](TaskPtr const& t) { return t.get() == task; }),
        running.end());
}

CustomTaskManager::TaskPtr CustomTaskManager::next()
{
    Poco::FastMutex::ScopedLock lock(mutex);
    if (stopFlag.value() != 0 || waiting.empty()) {
        // The worker gives up its place under the same lock that saw the empty queue. Otherwise
        // start() could still count it as busy and queue a task that no worker would fetch.
        --workers;
        return TaskPtr();
    }
    TaskPtr task = waiting.front();
    waiting.pop_front();
    // The worker's place passes on to the next task, so workers stays unchanged.
    running.push_back(task);
    return task;
}

// Drops waiting tasks of this name before they run, then cancels the running ones and waits for
// each in turn. It must not be called from a task of that name, which could not finish while it
// waits for itself.
void CustomTaskManager::stop(std::string const& name)
{
    std::vector<TaskPtr> toStop;
    std::deque<TaskPtr> released;
    {
        Poco::FastMutex::ScopedLock lock(mutex);
        for (auto it = waiting.begin(); it != waiting.end();) {
            if ((*it)->name() == name) {
                released.push_back(*it);
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        for (auto const& task : running) {
            if (task->name() == name) {
                toStop.push_back(task);
            }
        }
    }
    // Released after the lock is gone, so that task destructors do not run under the mutex.
    released.clear();
    for (TaskPtr task : toStop) {
        task->cancel();
        int count = 0;
        while (task->state() != Poco::Task::TASK_FINISHED) {
            Poco::Thread::sleep(100);
            // Gives up after the eleventh sleep of 100 ms, about 1.1 seconds per task; the task
            // may still be running then.
            if (++count > 10) {
                logger.error(Poco::format("Stopping task failed: name=[%s]", name));
                break;
            }
        }
    }
}

void CustomTaskManager::cancelAll()
{
    std::deque<TaskPtr> released;
    std::vector<TaskPtr> toCancel;
    {
        Poco::FastMutex::ScopedLock lock(mutex);
        toCancel = running;
        released.swap(waiting);
    }
    for (TaskPtr task : toCancel) {
        task->cancel();
    }
}

void CustomTaskManager::joinAll()
{
    Poco::ThreadPool::joinAll();
}

void CustomTaskManager::terminate()
{
    // Set first, so that a worker ending its task during the cancelling does not fetch another and
    // prolong the join.
    stopFlag = 1;
    cancelAll();
    joinAll();
}

int CustomTaskManager::capacity()
{
    Poco::FastMutex::ScopedLock lock(mutex);
    return threads;
}

void CustomTaskManager::increaseCapacity(int n)
{
    {
        Poco::FastMutex::ScopedLock lock(mutex);
        // A negative n lowers the limit, but a result below 2 is refused: from 4, -2 gives 2,
        // while from 2, -1 changes nothing.
        if (n == 0 || threads + n < 2) {
            return;
        }
        threads += n;
        Poco::ThreadPool::addCapacity(n);
    }
    // A higher limit wakes no one by itself, so queued tasks are started here, after the lock is
    // released because the call takes it again.
    runWaitingTasks();
}

void CustomTaskManager::runWaitingTasks()
{
    while (true) {
        TaskPtr next;
        {
            // The conditions are checked anew for each task. Going from 2 to 4 threads with 3
            // tasks waiting starts two, and the third stays for the next free worker.
            Poco::FastMutex::ScopedLock lock(mutex);
            if (stopFlag.value() != 0 || waiting.empty() || workers >= threads) {
                return;
            }
            next = waiting.front();
            waiting.pop_front();
            running.push_back(next);
            ++workers;
        }
        launch(next);
    }
}

std::size_t CustomTaskManager::runningCount() const
{
    Poco::FastMutex::ScopedLock lock(mutex);
    // Includes tasks that have a reserved place but are still waiting for a pool thread.
    return running.size();
}

std::size_t CustomTaskManager::waitingCount() const
{
    Poco::FastMutex::ScopedLock lock(mutex);
    return waiting.size();
}

} // namespace arvolt
