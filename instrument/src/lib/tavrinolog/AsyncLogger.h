#pragma once

#include "tavrinolog/TavrinoLoggerTypes.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tgx {

class TavrinoLoggerPimpl;

// The queue of a logger: producers append under a short lock; the thread "AsyncLogger" writes the
// queued messages every 250 ms through the store.
class AsyncLogger
{
public:
    struct LogMessage
    {
        tavrinoLogger::Category category;
        double uptime;
        std::string source;
        std::string message;
        std::string threadName;
        std::string function;
    };

    // Queued messages kept at most; a message queued beyond it drops the oldest, and the next pass
    // reports how many went.
    static constexpr std::size_t MAX_QUEUED = 100000;

    explicit AsyncLogger(TavrinoLoggerPimpl& store);
    ~AsyncLogger();
    AsyncLogger(const AsyncLogger&) = delete;
    AsyncLogger& operator=(const AsyncLogger&) = delete;

    void addLogMessage(tavrinoLogger::Category category, std::string&& message, std::string&& function,
                       std::string&& source);
    void processPendingMessages();
    void logMessage(LogMessage const& message);

private:
    void run();

    TavrinoLoggerPimpl& m_pimpl;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_queueMutex;
    std::mutex m_processMutex;
    // Double-ended queues: appending never moves the queued messages, so a producer holding
    // m_queueMutex never waits for a reallocation.
    // Written in order; after a failed pass it still holds the messages not yet written.
    std::deque<LogMessage> m_processing;
    std::deque<LogMessage> m_pending;
    // Messages dropped since the last pass (guarded by m_queueMutex).
    std::size_t m_dropped = 0;
};

} // namespace tgx
