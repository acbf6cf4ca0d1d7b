#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

typedef struct EventLoopState aeEventLoop;

namespace tgx {

class TavrinoLoggerPimpl;

// The thread "LoggerConfig": subscribes to the configuration channel on the event loop and applies
// every record it receives to its store. At most one runs per process.
class TavrinoLoggerConfigEventListener
{
public:
    TavrinoLoggerConfigEventListener(TavrinoLoggerPimpl& store, std::string& host, unsigned port);
    TavrinoLoggerConfigEventListener(TavrinoLoggerPimpl& store, std::string& udsPath);
    ~TavrinoLoggerConfigEventListener();
    TavrinoLoggerConfigEventListener(const TavrinoLoggerConfigEventListener&) = delete;
    TavrinoLoggerConfigEventListener& operator=(const TavrinoLoggerConfigEventListener&) = delete;

    void start();
    void stop();

private:
    void configThread();

    std::string m_host;
    int m_port;
    std::string m_udsPath;
    std::atomic<aeEventLoop*> m_eventLoop{nullptr};
    std::thread m_thread;
    // Set by a thread that ended before it ran its loop, so that the starter stops waiting.
    bool m_gaveUp = false;

    static std::atomic<bool> s_configThreadStarted;
    static std::mutex s_startedMutex;
    static std::condition_variable s_startedCondition;
    static TavrinoLoggerPimpl* s_store;
};

} // namespace tgx
