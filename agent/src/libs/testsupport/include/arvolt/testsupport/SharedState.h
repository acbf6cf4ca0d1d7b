#pragma once

#include <arvolt/testsupport/WaitUntil.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace arvolt {
namespace testsupport {

// State other threads change, read under one mutex, and a wait for a condition on it that wakes on
// every change.
class SharedState
{
public:
    template <class F> void change(F f)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            f();
        }
        changed_.notify_all();
    }
    bool waitFor(std::function<bool()> const& condition, std::chrono::milliseconds deadline = defaultDeadline)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, deadline, condition);
    }
    template <class T> T read(std::function<T()> const& f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace testsupport
} // namespace arvolt
