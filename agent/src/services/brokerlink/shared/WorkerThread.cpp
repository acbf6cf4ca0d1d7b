/*
 * Wraps a thread with two flags that keep it from being joined before a start or twice.
 */
#include "WorkerThread.h"

namespace arvolt {

WorkerThread::WorkerThread(std::string const& name) : thread_(name), started_(false), joined_(false) {}

WorkerThread::~WorkerThread()
{
    join();
}

void WorkerThread::start(Poco::Runnable& target)
{
    thread_.start(target);
    // Set after the start went through: if that throws, the destructor has nothing to join.
    started_ = true;
}

void WorkerThread::join()
{
    if (started_ && !joined_) {
        thread_.join();
        joined_ = true;
    }
}

bool WorkerThread::tryJoin(long milliseconds)
{
    if (started_ && !joined_) {
        joined_ = thread_.tryJoin(milliseconds);
    }
    return !started_ || joined_;
}

bool WorkerThread::isCurrent() const
{
    return Poco::Thread::current() == &thread_;
}

} // namespace arvolt
