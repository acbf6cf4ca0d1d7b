#pragma once

#include "tavrinolog/LogRecord.h"
#include "tavrinolog/TavrinoLoggerTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct redisContext;
struct redisReply;

namespace tgx {

class TavrinoLoggerConfigEventListener;

// The log store behind a logger: formats records, keeps them in a bounded Redis list, publishes and
// counts them, or prints them on standard output without a connection. Reads records back, keeps the
// window of cached records and carries the debugging trap.
class TavrinoLoggerPimpl
{
public:
    using Category = tavrinoLogger::Category;

    // The largest number of kept records a configuration may set (the trim takes it as an int).
    static constexpr std::uint32_t LOG_MAX_LIMIT = 2147483647u;

    explicit TavrinoLoggerPimpl(const char* source);
    TavrinoLoggerPimpl(const char* source, const char* host, int port, const char* key, bool listen,
                       bool caching);
    TavrinoLoggerPimpl(const char* source, const char* udsPath, const char* key, bool listen, bool caching);
    virtual ~TavrinoLoggerPimpl();
    TavrinoLoggerPimpl(const TavrinoLoggerPimpl&) = delete;
    TavrinoLoggerPimpl& operator=(const TavrinoLoggerPimpl&) = delete;

    bool init(redisContext* connection, bool listen);

    // The record writer: a length of 0 takes the message's own length. Answers the list length after
    // the push, 0 when the record went to standard output.
    virtual std::uint64_t logFixed(Category category, const char* function, const char* message,
                                   unsigned length, std::chrono::duration<double> const& uptime,
                                   std::string const& threadName, std::string const& source);
    std::uint64_t logFixed(Category category, const char* function, const char* message, unsigned length,
                           std::string const& source);

    std::uint64_t redisPushLog(const char* record, unsigned length);
    std::uint64_t incrementMessageCounter();
    std::uint64_t getMessageCounter();
    void resetMessageCounter();
    bool isConnected() const;
    bool redisSetClientName();
    // Inline: every masked-out log call asks for it.
    std::uint32_t getConfigMask() const
    {
        const std::uint32_t mask = m_logMask.load();
        return m_caching.load() ? (mask | (mask ^ 0xFEu)) : mask;
    }
    void setConfigMask(std::uint32_t mask);
    std::string getSourceName() const;
    void setSourceName(std::string const& source);

    int countLogs();
    bool deleteLogs();
    redisReply* getRawLogEntries(int start, int end);
    redisReply* getRawLogEntriesFiltered(int start, int end, const char* filter);
    redisReply* evaluateLuaScript(const char* script, unsigned length);
    bool getLogEntriesFiltered(std::vector<std::map<std::string, std::string>>& entries, int start, int end,
                               const char* filter);
    bool subscribeLatest(void (*callback)(std::map<std::string, std::string>&));
    std::vector<std::string> redisGetConfigSubscribers();

    void enableCaching();
    void disableCaching();
    bool isCachingEnabled() const;
    bool isCacheEmpty();
    std::uint32_t getCacheLogMask() const;
    void addMessageToCache(std::uint64_t position);
    void trimCache(unsigned count);
    void clearCache();
    void resetCache();
    void flushCache();

    bool evaluateConfig(const char* json, bool announce);
    bool loadConfigAndEvaluate(std::string const& field);
    bool saveConfig(std::string& source, std::uint32_t mask, int max, std::string const& segvregex);
    bool redisPushConfig(const char* json, unsigned length);
    void setConfig(std::uint32_t mask, int max, std::string const& segvregex);
    static const char* getLoggerCfgKey();

private:
    struct RedisFree
    {
        void operator()(redisContext* context) const;
    };

    TavrinoLoggerPimpl(const char* source, const char* host, int port, const char* udsPath, const char* key,
                       bool caching);
    void requireConnected(int line) const;
    void trapIfMatches(const char* message, unsigned length);
    // A number of kept records outside 1 to LOG_MAX_LIMIT would make every trim fail: such a value is
    // refused with a WARN record and the bound in force stays.
    bool acceptLogMax(double value, const char* function);

    std::unique_ptr<redisContext, RedisFree> m_redis;
    std::string m_source;
    std::string m_host;
    int m_port = 0;
    std::string m_udsPath;
    int m_pid;
    std::string m_redisKey;
    std::string m_segvRegex;
    std::uint32_t m_logMax = 80000;
    std::atomic<std::uint32_t> m_logMask{0xF8};
    std::atomic<bool> m_caching{false};
    std::uint32_t m_cacheCount = 0;
    std::uint64_t m_cacheStart = 0;
    std::recursive_mutex m_cacheMutex;
    mutable std::recursive_mutex m_redisMutex;
    std::unique_ptr<TavrinoLoggerConfigEventListener> m_configListener;
};

} // namespace tgx
