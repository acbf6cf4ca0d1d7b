#pragma once

#include "tavrinolog/TavrinoLoggerTypes.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    // Queued messages kept at most; beyond it a pass drops the oldest.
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
    // Written in order; after a failed pass it still holds the messages not yet written.
    std::vector<LogMessage> m_processing;
    std::vector<LogMessage> m_pending;
};

} // namespace tgx
