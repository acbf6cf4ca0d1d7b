#include "CompletionWait.h"

namespace arvolt {

CompletionWait::CompletionWait() : deliveries_(0), endings_(0), callbacksRunning_(0) {}

CompletionWait::Mark CompletionWait::mark()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return Mark{deliveries_, endings_};
}

void CompletionWait::completed(int token)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deliveredAt_[token] = ++deliveries_;
    }
    changed_.notify_all();
}

void CompletionWait::connectionEnded()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++endings_;
    }
    changed_.notify_all();
}

CompletionWait::Result CompletionWait::wait(int token, Mark const& since, int slices,
                                            std::chrono::milliseconds slice)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = 0; i < slices; ++i) {
        auto const sliceEnd = std::chrono::steady_clock::now() + slice;
        for (;;) {
            auto const delivered = deliveredAt_.find(token);
            // A token delivered before the mark belongs to an earlier publish of the same number.
            if (delivered != deliveredAt_.end() && delivered->second > since.deliveries) {
                deliveredAt_.erase(delivered);
                return Result::Completed;
            }
            if (endings_ != since.endings) {
                return Result::ConnectionEnded;
            }
            if (changed_.wait_until(lock, sliceEnd) == std::cv_status::timeout) {
                break;
            }
        }
    }
    return Result::TimedOut;
}

CompletionWait::CallbackScope::CallbackScope(CompletionWait& wait) : wait_(wait)
{
    std::lock_guard<std::mutex> lock(wait_.mutex_);
    ++wait_.callbacksRunning_;
}

CompletionWait::CallbackScope::~CallbackScope()
{
    // Notified under the lock: once the count reaches 0 the client may be destroyed, and with it the
    // condition, as soon as the waiter gets the mutex back.
    std::lock_guard<std::mutex> lock(wait_.mutex_);
    --wait_.callbacksRunning_;
    wait_.changed_.notify_all();
}

void CompletionWait::waitForCallbacks()
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return callbacksRunning_ == 0; });
}

} // namespace arvolt
