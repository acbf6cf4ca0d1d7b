#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace arvolt {

// The acknowledgements of publishes above QoS 0, taken from the client library's delivery callback:
// a publisher waits for its own token in one-second slices and gives up early once the connection
// ends. Nothing of it runs under the client's mutex, so a waiting publish holds no one else up.
// It also counts the library's callbacks in progress, which a client waits for before it destroys
// its handle.
class CompletionWait
{
public:
    enum class Result { Completed, ConnectionEnded, TimedOut };

    // Where the counts stood before a publish; a completion that comes before the wait starts is
    // still seen.
    struct Mark
    {
        unsigned long deliveries;
        unsigned long endings;
    };

    CompletionWait();
    CompletionWait(CompletionWait const&) = delete;
    CompletionWait& operator=(CompletionWait const&) = delete;

    Mark mark();
    // From the library's delivery callback.
    void completed(int token);
    // The connection was lost or closed: every waiting publish fails at once.
    void connectionEnded();
    // Up to `slices` waits of `slice` for the token published after `since`.
    Result wait(int token, Mark const& since, int slices,
                std::chrono::milliseconds slice = std::chrono::milliseconds(1000));

    // Counts one library callback in progress for its lifetime.
    class CallbackScope
    {
    public:
        explicit CallbackScope(CompletionWait& wait);
        ~CallbackScope();
        CallbackScope(CallbackScope const&) = delete;
        CallbackScope& operator=(CallbackScope const&) = delete;

    private:
        CompletionWait& wait_;
    };
    // Returns once no callback is in progress.
    void waitForCallbacks();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Each delivered token with the sequence number of its delivery.
    std::map<int, unsigned long> deliveredAt_;
    unsigned long deliveries_;
    unsigned long endings_;
    int callbacksRunning_;
};

} // namespace arvolt
