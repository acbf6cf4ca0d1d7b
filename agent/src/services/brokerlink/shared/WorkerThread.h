#pragma once

#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <string>

namespace arvolt {

// A thread that remembers it was started. A started thread is always joined, however far it has
// come: asking whether it still runs says nothing of its last accesses, a join orders them before
// what its owner does next. The destructor joins too, so the owner must have told the worker to end.
class WorkerThread
{
public:
    explicit WorkerThread(std::string const& name);
    ~WorkerThread();
    WorkerThread(WorkerThread const&) = delete;
    WorkerThread& operator=(WorkerThread const&) = delete;

    void start(Poco::Runnable& target);
    // Waits for a started thread to end; returns at once for one never started or already joined.
    void join();
    // As join, for at most `milliseconds`; false when the thread is still running then.
    bool tryJoin(long milliseconds);
    // True on the thread itself.
    bool isCurrent() const;

private:
    Poco::Thread thread_;
    bool started_;
    bool joined_;
};

} // namespace arvolt
