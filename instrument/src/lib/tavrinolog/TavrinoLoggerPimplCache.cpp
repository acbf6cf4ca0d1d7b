// The record cache of the store: records of categories outside the configured mask, admitted while
// caching is on, counted so that they can be taken out of the list again.
#include "tavrinolog/TavrinoLoggerPimpl.h"

#include "tavutil/Assertion.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tgx {

namespace {

const char* const kSource = "src/lib/tavrinolog/TavrinoLoggerPimpl";
// When the count reaches 1501, addMessageToCache asks trimCache for 1500 - 999 = 501 deletions. If
// all of them succeed, 1000 records remain cached, so a trim runs about once per 501 additions
// rather than on each one.
constexpr std::uint32_t kCacheLimit = 1500;
constexpr std::uint32_t kCacheKeep = 999;
constexpr std::size_t LUA_RETURN_VALUE_SIZE = 2;

// The placeholders are filled in this order: list key, counter key, list bound, window start,
// number to delete, category condition. When start plus message count passes the bound, the list
// has dropped old records and the start moves back: bound 80000, start 79990 and count 50 give
// 79990 - 40 = 79950. Positions count from 1 and LRANGE from 0, hence the - 1. Deleted entries
// close up, so the new start advances by the kept ones (offset) alone: from start 10, deleting the
// first and third of three entries gives 11.
const char* const kTrimScript =
    "local key = '%s';    local messageCounterKey = '%s'    "
    "local messageCount = redis.call('GET', messageCounterKey);    local maxRedisSize = %u;    "
    "local rangeStartIndex = %d;    if ((rangeStartIndex + messageCount) > maxRedisSize) then    "
    "rangeStartIndex = rangeStartIndex - math.min(math.mod(rangeStartIndex + messageCount, maxRedisSize), "
    "rangeStartIndex);    end;    local entries = redis.call('LRANGE', key, rangeStartIndex - 1, -1);    "
    "local numberOfMessagesToBeDeleted = %d;    local count = 0;    local offset = 0;    "
    "for i,entry in ipairs(entries) do    if (%s) then    redis.call('LREM', key, '-1', entry);    "
    "count = count + 1;    if (count == numberOfMessagesToBeDeleted) then    break;    end;    else    "
    "offset = offset + 1;    end;    end;    "
    "redis.call('SET', messageCounterKey, messageCount - math.min(messageCount, offset));    "
    "local newRangeStartIndex = rangeStartIndex + offset;    return {newRangeStartIndex, count};";

} // namespace

// While the flag is set, getConfigMask also admits the categories outside the mask: 0xF8 becomes
// 0xFE, which adds DEBUG and TRACE.
void TavrinoLoggerPimpl::enableCaching()
{
    m_caching = true;
}

// The flag falls before the cached records are removed, so that getConfigMask stops admitting new
// ones first. The mutex is recursive, so clearCache can take it again.
void TavrinoLoggerPimpl::disableCaching()
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    m_caching = false;
    clearCache();
}

bool TavrinoLoggerPimpl::isCachingEnabled() const
{
    return m_caching.load();
}

bool TavrinoLoggerPimpl::isCacheEmpty()
{
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
    return m_cacheCount == 0;
}

// The XOR flips the bits from DEBUG to EMERG and leaves FINEST as it is: mask 0xF8 gives 0x06,
// DEBUG and TRACE.
std::uint32_t TavrinoLoggerPimpl::getCacheLogMask() const
{
    return m_logMask.load() ^ 0xFEu;
}

// The position counts from 1 in the Redis list. The Redis mutex is taken before the cache mutex
// here and in trimCache, clearCache and resetCache; another order could deadlock two threads.
void TavrinoLoggerPimpl::addMessageToCache(std::uint64_t position)
{
    requireConnected(1079);
    std::lock_guard<std::recursive_mutex> redisLock(m_redisMutex);
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
    // The first cached record opens the window. Start and message counter must restart together,
    // because the trim script adds them to find out how far the list has moved.
    if (m_cacheCount == 0) {
        m_cacheStart = position;
        resetMessageCounter();
    }
    const std::uint32_t oldCount = m_cacheCount++;
    if (m_cacheCount > kCacheLimit) {
        trimCache(oldCount - kCacheKeep);
    }
}

void TavrinoLoggerPimpl::trimCache(unsigned count)
{
    requireConnected(1139);
    const std::uint32_t mask = m_logMask.load();
    if (mask == 0xFE) {
        throw std::invalid_argument(
            assertion::text("logMask > 0", "Given mask is equal to zero", kSource, 248));
    }
    // Mask 0xF8 gives (cjson.decode(entry)['C'] == 'DEBUG' or cjson.decode(entry)['C'] == 'TRACE'
    // or false). The final false completes the last "or" and keeps the expression valid when no
    // category was added.
    std::string condition = "(";
    for (std::uint32_t bit = tavrinoLogger::DEBUG; bit <= tavrinoLogger::EMERG; bit <<= 1) {
        if ((mask & bit) == 0) {
            condition += "cjson.decode(entry)['C'] == '";
            condition += cat2String(static_cast<Category>(bit));
            condition += "' or ";
        }
    }
    condition += "false)";

    std::lock_guard<std::recursive_mutex> redisLock(m_redisMutex);
    std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
    char script[4096];
    // The script's list size is the list's real bound, so its window arithmetic holds for any m_logMax.
    const int written =
        std::snprintf(script, sizeof script, kTrimScript, m_redisKey.c_str(), "messageCounter",
                      static_cast<unsigned>(m_logMax), static_cast<std::int32_t>(m_cacheStart),
                      static_cast<int>(count), condition.c_str());
    // snprintf returns the length it needed, which can exceed the array, so the length is capped
    // at the 4095 characters the array can hold.
    const unsigned length =
        written < 0 ? 0u : std::min<unsigned>(static_cast<unsigned>(written), sizeof script - 1);
    redisReply* reply = evaluateLuaScript(script, length);
    if (reply->type != REDIS_REPLY_ARRAY) {
        // The text reads the reply's type, so it is built before the reply is freed; the reply
        // must be freed before the throw, as nothing else owns it.
        const std::string text = assertion::text(
            "reply->type == REDIS_REPLY_ARRAY",
            "Reply type is not a array. type: " + std::to_string(reply->type) + ", script: " + script,
            kSource, 1182);
        freeReplyObject(reply);
        throw std::runtime_error(text);
    }
    if (reply->elements != LUA_RETURN_VALUE_SIZE) {
        const std::string text = assertion::text(
            "reply->elements == LUA_RETURN_VALUE_SIZE",
            "Return value size of the lua script is not " + std::to_string(LUA_RETURN_VALUE_SIZE) +
                ". type: " + std::to_string(reply->type) + ", script: " + script,
            kSource, 1184);
        freeReplyObject(reply);
        throw std::runtime_error(text);
    }
    // The script has moved the window inside Redis, so the start and count held here follow its
    // answer. Fewer records than requested may have been deleted, hence the reported number is
    // subtracted, down to 0 at the lowest.
    m_cacheStart = static_cast<std::uint64_t>(reply->element[0]->integer);
    const auto deleted = static_cast<std::uint64_t>(reply->element[1]->integer);
    m_cacheCount = m_cacheCount > deleted ? static_cast<std::uint32_t>(m_cacheCount - deleted) : 0;
    freeReplyObject(reply);
}

void TavrinoLoggerPimpl::clearCache()
{
    std::lock_guard<std::recursive_mutex> redisLock(m_redisMutex);
    std::lock_guard<std::recursive_mutex> cacheLock(m_cacheMutex);
    // An empty cache must not reach the script: its stop test runs after count has risen to at
    // least 1, so a request for 0 would never stop it and every matching entry from the window
    // start on would go.
    if (isConnected() && m_cacheCount != 0) {
        trimCache(m_cacheCount);
    }
}

// Forgets the window without deleting anything: the records cached so far stay in the list as
// ordinary ones, and the next cached record opens a new window. Without a connection nothing
// changes.
void TavrinoLoggerPimpl::resetCache()
{
    std::lock_guard<std::recursive_mutex> redisLock(m_redisMutex);
    if (!isConnected()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> cacheLock(m_cacheMutex);
    m_cacheCount = 0;
    m_cacheStart = 0;
    resetMessageCounter();
}

void TavrinoLoggerPimpl::flushCache()
{
    resetCache();
}

} // namespace tgx
