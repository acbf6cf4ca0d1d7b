#pragma once

#include <arvolt/service/ServiceForward.h>

#include <Poco/AtomicCounter.h>
#include <Poco/AutoPtr.h>
#include <Poco/Mutex.h>
#include <Poco/Task.h>
#include <Poco/ThreadPool.h>

#include <deque>
#include <string>
#include <vector>

namespace arvolt {

// Runs tasks on a bounded pool: as many at once as it has threads, up to 16 more waiting in order,
// and a refusal beyond that. A thread that finishes a task destroys it and takes the next waiting one
// itself, so a task waits only while every thread runs or finishes one, and a steady stream of
// tasks keeps a thread busy without waking it for each.
class CustomTaskManager : public Poco::ThreadPool
{
public:
    static constexpr std::size_t MAX_WAITING = 16;

    // Below 1 thread means one per processor.
    CustomTaskManager(int threadCount, Poco::Logger& logger);
    ~CustomTaskManager();

    // Takes the task; starts it or queues it, or releases it and throws std::runtime_error.
    void start(Poco::Task* task);
    // Releases the waiting tasks of that name unrun, cancels the running ones and waits a while for
    // each to finish.
    void stop(std::string const& name);
    // Cancels the running tasks and releases the waiting ones.
    void cancelAll();
    void joinAll();
    // Starts no waiting task any more, cancels everything and waits for the threads.
    void terminate();
    int capacity();
    // Grows the pool by n threads (nothing for 0 or a result below 2) and starts waiting tasks.
    void increaseCapacity(int n);
    void runWaitingTasks();

    // The number of tasks running and waiting.
    std::size_t runningCount() const;
    std::size_t waitingCount() const;

private:
    class Worker;
    using TaskPtr = Poco::AutoPtr<Poco::Task>;

    // Hands the task to a pool thread; the slot is taken already.
    void launch(TaskPtr const& task);
    // Called by a thread whose task has run.
    void finished(Poco::Task* task);
    // Called by a thread whose finished task is destroyed: the next task it should run, or null when
    // it leaves for the pool.
    TaskPtr next();

    Poco::AtomicCounter stopFlag;
    Poco::Logger& logger;
    std::deque<TaskPtr> waiting;
    std::vector<TaskPtr> running;
    int threads;
    // Pool threads inside a worker, up to threads: running a task, or destroying a finished one and
    // about to take the next.
    int workers = 0;
    mutable Poco::FastMutex mutex;
};

} // namespace arvolt
