/*
 * Gives callers one object for printf-style logging, status records and queries on stored entries,
 * and keeps the store and the asynchronous writer behind pointers to types that are only declared
 * here. Status logging and once-only logging each have state of their own: a callback map with a
 * mutex and a worker for the first, a set with a mutex for the second. The order of the data
 * members matters at destruction, because they are destroyed in reverse and the store is declared
 * first.
 */
#pragma once

#include "jobworker/JobWorker.h"
#include "tavrinolog/TavrinoLoggerTypes.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tgx {

class AsyncLogger;
class TavrinoLoggerPimpl;

// The one logger of an instrument program: filters by category, formats printf-style, queues for the
// store's writer thread, and writes status records that subscribed callbacks also receive.
class TavrinoLogger
{
public:
    using Category = tavrinoLogger::Category;
    using Status = tavrinoLogger::Status;
    using Component = tavrinoLogger::Component;
    using StatusSubscriber = std::function<void(Status, Component, const char*, unsigned)>;

    TavrinoLogger(const char* source, const char* host, int port, const char* redisKey, bool loadConfig,
                  bool caching);
    TavrinoLogger(const char* source, const char* udsPath, const char* redisKey, bool loadConfig,
                  bool caching);
    explicit TavrinoLogger(const char* source);
    virtual ~TavrinoLogger();
    TavrinoLogger(const TavrinoLogger&) = delete;
    TavrinoLogger& operator=(const TavrinoLogger&) = delete;

    // The implicit object counts as argument 1, so the format is argument 4 and the values checked
    // against it start at 5.
    void log(Category category, const char* function, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    // Without a format attribute the compiler does not check these arguments. After the call the
    // caller may only end its va_list, as its position is then indeterminate.
    void log(Category category, const char* function, const char* format, va_list arguments) const;
    void logSync(Category category, const char* function, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    void logFixed(Category category, const char* function, const char* message, unsigned length);
    void logOnce(Category category, const char* function, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // The extra component moves the format to argument 5, one later than in log(); a parameter
    // added before it must move both attribute numbers.
    void logStatusAsync(Status status, Component component, const char* function, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void logStatusBlocking(Status status, Component component, const char* function, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void subscribeToStatusLogs(std::uintptr_t subscriberAddress, StatusSubscriber subscriber);
    void unsubscribeFromStatusLogs(std::uintptr_t subscriberAddress);
    void informAllStatusSubscribers(Status status, Component component, const char* text, unsigned length);
    void syncToStatusLogJobWorker();

    void processPendingMessages();
    void flushCache();

    std::string getSourceName() const;
    void setSourceName(std::string source);
    int countLogs();
    bool deleteLogs();
    bool getLogEntriesFiltered(std::vector<std::map<std::string, std::string>>& entries, int start, int end,
                               const char* filter);
    bool redisPushConfig(const char* json, unsigned length);
    static const char* getLoggerCfgKey();
    void setConfig(unsigned mask, int max, std::string const& segvregex);
    void setConfigMask(unsigned mask);
    unsigned getConfigMask() const;
    bool saveConfig(std::string& source, std::uint32_t mask, int max, std::string const& segvregex);
    std::vector<std::string> getLogClientNames();
    bool subscribeLatest(void (*callback)(std::map<std::string, std::string>&));

private:
    bool admits(Category category) const;
    void logStatus(bool blocking, Status status, Component component, const char* function,
                   const char* format, va_list arguments);

    // Both owned types are incomplete here, so the destructor has to be defined where they are
    // complete.
    std::unique_ptr<TavrinoLoggerPimpl> m_pimpl;
    std::mutex m_statusMutex;
    // Keyed by the subscriber's address, so there is at most one callback for an address.
    std::map<std::uintptr_t, StatusSubscriber> m_statusSubscribers;
    // Present from the start of construction until the worker is stopped at destruction.
    std::optional<JobWorker> m_statusInformer;
    // Declared after the store and the status worker, so it is destroyed before either of them.
    std::unique_ptr<AsyncLogger> m_asyncLogger;
    std::set<std::string> m_loggedOnce;
    std::mutex m_logOnceMutex;
};

} // namespace tgx
