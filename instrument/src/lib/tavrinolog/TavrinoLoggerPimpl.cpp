/*
 * Stores log records in a Redis list over one blocking connection, and reads, filters, counts and
 * deletes them there. A record is escaped, formatted, pushed, counted, trimmed to the configured
 * maximum and published under the list's name; without a connection it goes to standard output.
 * Every use of the connection is serialized by a recursive mutex, since the methods call each
 * other while holding it. init() has to supply a working connection before the commands succeed,
 * and it also starts the optional configuration listener, which calls back into this store from
 * its own thread.
 */
#include "tavrinolog/TavrinoLoggerPimpl.h"

#include "tavrinolog/TavrinoLoggerConfigEventListener.h"
#include "tavutil/Assertion.h"
#include "tavutil/TavUtil.h"

#include <hiredis/hiredis.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
// GCC 12 with -fsanitize=address warns of a maybe-uninitialized std::function inside libstdc++'s
// regex compiler (_Compiler::_M_assertion), a known false positive (GCC bug 105616).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace tgx {

namespace {

const char* const kSource = "src/lib/tavrinolog/TavrinoLoggerPimpl";
// Not derived from the list key, so stores on the same Redis database share this counter even when
// their lists differ.
const std::string MESSAGE_COUNTER_KEY = "messageCounter";

// Returns its argument so that it can sit in an initializer list, where it throws before a
// std::string is built from a null pointer.
const char* checked(const char* value, const char* expression, int line)
{
    if (value == nullptr) {
        throw std::logic_error(assertion::shortText(expression, kSource, line));
    }
    return value;
}

// Frees a reply on every way out of a command.
struct ReplyGuard
{
    redisReply* reply = nullptr;
    ~ReplyGuard() { release(); }
    // Must run before the guard is used for another reply, because redisGetReply overwrites the
    // pointer and the earlier reply would leak.
    void release()
    {
        if (reply != nullptr) {
            freeReplyObject(reply);
            reply = nullptr;
        }
    }
    void** slot() { return reinterpret_cast<void**>(&reply); }
};

// Uses the stored length, so embedded zero bytes survive. Replies without text, such as nil or
// integers, give an empty string.
std::string replyText(const redisReply* reply)
{
    return reply != nullptr && reply->str != nullptr ? std::string(reply->str, reply->len) : std::string();
}

// Takes string literals and ready strings; the template below drops out for them because they
// cannot be called.
std::string textOf(const std::string& message)
{
    return message;
}

// A message formed only when its check fails: the checks of a record's commands pass on every record.
template <class MessageOf, class = std::enable_if_t<std::is_invocable_r_v<std::string, MessageOf const&>>>
std::string textOf(MessageOf const& messageOf)
{
    return messageOf();
}

// The condition is evaluated by the caller, so a command has already been sent or read when this
// runs. A lambda as message costs nothing on success, while a concatenated string is built each
// time.
template <class Message> void check(bool condition, const char* expression, Message const& message, int line)
{
    if (!condition) {
        throw std::runtime_error(assertion::text(expression, textOf(message), kSource, line));
    }
}

} // namespace

void TavrinoLoggerPimpl::RedisFree::operator()(redisContext* context) const
{
    redisFree(context);
}

// The other constructors end up here. It opens no connection: a null host or path becomes an empty
// string and a null key selects DEFAULT_REDIS_KEY.
TavrinoLoggerPimpl::TavrinoLoggerPimpl(const char* source, const char* host, int port, const char* udsPath,
                                       const char* key, bool caching)
    : m_source(checked(source, "source != nullptr", __LINE__)), m_host(host != nullptr ? host : ""),
      m_port(port), m_udsPath(udsPath != nullptr ? udsPath : ""), m_pid(static_cast<int>(::getpid())),
      m_redisKey(key != nullptr ? key : DEFAULT_REDIS_KEY), m_caching(caching)
{
}

// Leaves the store without a connection, so logFixed prints its records and methods that call
// requireConnected throw.
TavrinoLoggerPimpl::TavrinoLoggerPimpl(const char* source)
    : TavrinoLoggerPimpl(source, nullptr, 0, nullptr, nullptr, false)
{
}

TavrinoLoggerPimpl::TavrinoLoggerPimpl(const char* source, const char* host, int port, const char* key,
                                       bool listen, bool caching)
    : TavrinoLoggerPimpl(source, checked(host, "host != nullptr", __LINE__), port, nullptr,
                         checked(key, "key != nullptr", __LINE__), caching)
{
    // The delegated constructor has finished by now, so if init() throws, the destructor still
    // runs and must cope with a store that was never connected.
    init(redisConnect(m_host.c_str(), m_port), listen);
}

TavrinoLoggerPimpl::TavrinoLoggerPimpl(const char* source, const char* udsPath, const char* key, bool listen,
                                       bool caching)
    : TavrinoLoggerPimpl(source, nullptr, 0, checked(udsPath, "udsPath != nullptr", __LINE__),
                         checked(key, "key != nullptr", __LINE__), caching)
{
    init(redisConnectUnix(m_udsPath.c_str()), listen);
}

TavrinoLoggerPimpl::~TavrinoLoggerPimpl()
{
    try {
        if (m_configListener) {
            // The listener's thread calls evaluateConfig on this object, so it has to end before
            // the cache and the connection are taken down.
            m_configListener->stop();
        }
        clearCache();
        std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
        m_redis.reset();
    } catch (const std::exception& error) {
        std::cout << "Caught exception: " << error.what() << std::endl;
    } catch (...) {
        std::cout << "Caught unknown exception" << std::endl;
    }
    // Outside the try block, so the listener is destroyed even when an earlier step threw.
    m_configListener.reset();
}

// Takes ownership of the connection: it is either freed here on an error or kept in m_redis. The
// result tells only whether the client name was accepted; the other failures throw.
bool TavrinoLoggerPimpl::init(redisContext* connection, bool listen)
{
    if (connection == nullptr) {
        throw std::runtime_error(
            assertion::text("not (nullptr == redis)", "Redis instance not reachable", kSource, 296));
    }
    if (connection->err != 0) {
        // The error text lives inside the context, so it is copied before the context is freed.
        const std::string text = connection->errstr;
        redisFree(connection);
        throw std::runtime_error(text);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
        m_redis.reset(connection);
    }
    if (listen) {
        // The old listener has to be gone first: make_unique would build the new one before the
        // assignment, and its constructor throws while another is running.
        if (m_configListener) {
            m_configListener->stop();
            m_configListener.reset();
        }
        if (m_port != 0) {
            m_configListener = std::make_unique<TavrinoLoggerConfigEventListener>(*this, m_host, m_port);
        } else {
            m_configListener = std::make_unique<TavrinoLoggerConfigEventListener>(*this, m_udsPath);
        }
    }
    {
        // The store's one lock order: the connection first, then the cache (the counter reset takes
        // the connection too).
        std::lock_guard<std::recursive_mutex> redisLock(m_redisMutex);
        std::lock_guard<std::recursive_mutex> lock(m_cacheMutex);
        m_cacheCount = 0;
        m_cacheStart = 0;
        // Throws when Redis refuses the command, which makes init() and a connecting constructor
        // fail too.
        resetMessageCounter();
    }
    return redisSetClientName();
}

void TavrinoLoggerPimpl::requireConnected(int line) const
{
    check(isConnected(), "isConnected()", "Not connected to redis", line);
}

// Returns the length of the list right after the push, or 0 when the record was only printed; a
// successful push gives at least 1. The lock is held throughout, so m_source cannot change while
// the record is built and no other record comes between the push and its cache entry.
std::uint64_t TavrinoLoggerPimpl::logFixed(Category category, const char* function, const char* message,
                                           unsigned length, std::chrono::duration<double> const& uptime,
                                           std::string const& threadName, std::string const& source)
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    // Length 0 means that the message ends at its terminator: "abc" with 0 becomes 3. An empty
    // message stays at 0.
    if (length == 0) {
        length = static_cast<unsigned>(std::strlen(message));
    }
    std::string escaped;
    LogRecord::escape(message, length, escaped);
    const LogRecord::Fields fields{
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(),
        uptime.count(),
        m_pid,
        threadName.c_str(),
        cat2String(category),
        source.empty() ? m_source.c_str() : source.c_str(),
        function != nullptr ? function : "Undefined"};
    char record[LogRecord::BUFFER_SIZE];
    const std::size_t recordLength = LogRecord::format(record, fields, escaped);

    std::uint64_t result = 0;
    if (!isConnected()) {
        std::fwrite(record, 1, recordLength, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    } else {
        result = redisPushLog(record, static_cast<unsigned>(recordLength));
        // Only categories in the cache mask are cached, under the position that Redis reported.
        if (m_caching && (category & getCacheLogMask()) != 0) {
            addMessageToCache(result);
        }
    }
    // Runs last, so the record that triggers the trap has already been stored or printed. It sees
    // the raw message and not the escaped one.
    trapIfMatches(message, length);
    return result;
}

// Fills in the uptime and the name of the calling thread. A caller that writes on behalf of
// another thread has to use the longer overload.
std::uint64_t TavrinoLoggerPimpl::logFixed(Category category, const char* function, const char* message,
                                           unsigned length, std::string const& source)
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    return logFixed(category, function, message, length, std::chrono::duration<double>(TavUtil::getUptime()),
                    TavUtil::getCurrentThreadName(), source);
}

// An empty expression turns the trap off. The length must already be resolved, as 0 would be taken
// as an empty message here.
void TavrinoLoggerPimpl::trapIfMatches(const char* message, unsigned length)
{
    if (m_segvRegex.empty()) {
        return;
    }
    bool matches = false;
    try {
        // regex_match needs the whole message to match: for "disk full", "disk.*" matches but
        // "disk" alone does not. The expression is compiled anew for each message.
        matches =
            std::regex_match(std::string(message, length), std::regex(m_segvRegex, std::regex::ECMAScript));
    } catch (const std::regex_error&) {
        // An expression that does not compile matches nothing; logging goes on.
        matches = false;
    }
    if (matches) {
        std::fprintf(stderr, "Will raise(SIGSEGV): %s matches configured regex(%s)!\n",
                     std::string(message, length).c_str(), m_segvRegex.c_str());
        // Flushed first because the default action of the signal ends the process.
        std::fflush(stderr);
        std::raise(SIGSEGV);
    }
}

// Sends one command at a time and reads its reply before the next, since replies arrive in order
// and an unread one would be taken for the answer to a later command. A failure after RPUSH throws
// although the record is already in the list.
std::uint64_t TavrinoLoggerPimpl::redisPushLog(const char* record, unsigned length)
{
    requireConnected(512);
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    redisContext* c = m_redis.get();
    ReplyGuard guard;
    try {
        const std::string& key = m_redisKey;
        // The %b conversion reads a pointer and a size_t from the variable arguments, so the cast
        // is needed where unsigned is narrower. It also lets the record contain spaces and zero
        // bytes.
        check(
            REDIS_OK ==
                redisAppendCommand(c, "RPUSH %s %b", key.c_str(), record, static_cast<size_t>(length)),
            "REDIS_OK == redisAppendCommand(m_redis, \"RPUSH %s %b\", m_redisKey.c_str(), buf, n)",
            [&] { return "RPUSH " + key + " " + std::string(record, length) + " failed!"; }, 519);
        check(REDIS_OK == redisGetReply(c, guard.slot()),
              "REDIS_OK == redisGetReply(m_redis, reinterpret_cast<void**>(&reply))",
              "Reply for RPUSH could not be read!", 521);
        // Redis answers with an error reply when the key holds something other than a list, and
        // that ends here.
        check(guard.reply->type == REDIS_REPLY_INTEGER, "reply->type == REDIS_REPLY_INTEGER",
              "Reply type for RPUSH is not a integer", 523);
        const std::uint64_t position = static_cast<std::uint64_t>(guard.reply->integer);
        guard.release();

        incrementMessageCounter();

        // Negative indexes count from the end, so the newest m_logMax entries stay. With a maximum
        // of 100 and a full list, RPUSH answers 101, the oldest entry is dropped and 100 remain.
        check(
            REDIS_OK == redisAppendCommand(c, "LTRIM %s -%d -1", key.c_str(), static_cast<int>(m_logMax)),
            "REDIS_OK == redisAppendCommand(m_redis, \"LTRIM %s -%d -1\", m_redisKey.c_str(), m_logMax)",
            [&] { return "LTRIM " + key + " 0 80000 failed!"; }, 529);
        check(REDIS_OK == redisGetReply(c, guard.slot()),
              "REDIS_OK == redisGetReply(m_redis, reinterpret_cast<void**>(&reply))",
              "Reply for LTRIM could not be read!", 531);
        check(guard.reply->type != REDIS_REPLY_ERROR, "reply->type != REDIS_REPLY_ERROR",
              "Reply type for LTRIM is error", 533);
        guard.release();

        // The channel has the same name as the list, so a subscriber to that key gets each record
        // as it is written.
        check(
            REDIS_OK ==
                redisAppendCommand(c, "PUBLISH %s %b", key.c_str(), record, static_cast<size_t>(length)),
            "REDIS_OK == redisAppendCommand(m_redis, \"PUBLISH %s %b\", m_redisKey.c_str(), buf, n)",
            [&] { return "PUBLISH " + key + " " + std::string(record, length) + " failed!"; }, 536);
        check(REDIS_OK == redisGetReply(c, guard.slot()),
              "REDIS_OK == redisGetReply(m_redis, reinterpret_cast<void**>(&reply))",
              "Reply for PUBLISH could not be read!", 538);
        check(guard.reply->type != REDIS_REPLY_ERROR, "reply->type != REDIS_REPLY_ERROR",
              "Reply type for PUBLISH is error", 540);
        return position;
    } catch (const std::exception& error) {
        guard.release();
        // Adds the connection's own error state, which tells a broken connection from an error
        // reply: after the latter, err is still 0.
        throw std::runtime_error(std::string(error.what()) + "redis.err: " + std::to_string(c->err) +
                                 "; redis.errstr: " + c->errstr);
    }
}

// Returns the value after the increment. Redis treats a missing key as 0, so the first call then
// gives 1.
std::uint64_t TavrinoLoggerPimpl::incrementMessageCounter()
{
    requireConnected(1041);
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    ReplyGuard guard;
    check(
        REDIS_OK == redisAppendCommand(m_redis.get(), "INCR %s", MESSAGE_COUNTER_KEY.c_str()),
        "REDIS_OK == redisAppendCommand(m_redis, \"INCR %s\", MESSAGE_COUNTER_KEY.c_str())",
        [] { return "INCR " + MESSAGE_COUNTER_KEY + " failed!"; }, 1048);
    check(REDIS_OK == redisGetReply(m_redis.get(), guard.slot()),
          "REDIS_OK == redisGetReply(m_redis, reinterpret_cast<void**>(&reply))",
          "Reply for INCR could not be read!", 1051);
    check(guard.reply->type == REDIS_REPLY_INTEGER, "reply->type == REDIS_REPLY_INTEGER",
          "Reply type is not a integer", 1053);
    return static_cast<std::uint64_t>(guard.reply->integer);
}

std::uint64_t TavrinoLoggerPimpl::getMessageCounter()
{
    requireConnected(1060);
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    ReplyGuard guard;
    check(REDIS_OK == redisAppendCommand(m_redis.get(), "GET %s", MESSAGE_COUNTER_KEY.c_str()),
          "REDIS_OK == redisAppendCommand(m_redis, \"GET %s\", MESSAGE_COUNTER_KEY.c_str())", "GET failed!",
          1067);
    check(REDIS_OK == redisGetReply(m_redis.get(), guard.slot()),
          "REDIS_OK == redisGetReply(m_redis, reinterpret_cast<void**>(&reply))",
          "Reply for GET could not be read!", 1070);
    // A missing key gives a nil reply and therefore throws; init() creates the key by setting it
    // to 0. Redis returns the number as decimal text, hence the conversion below.
    check(guard.reply->type == REDIS_REPLY_STRING, "reply->type == REDIS_REPLY_STRING",
          "Reply type is not a string", 1072);
    return std::strtoull(guard.reply->str, nullptr, 10);
}

void TavrinoLoggerPimpl::resetMessageCounter()
{
    requireConnected(1024);
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    ReplyGuard guard;
    check(REDIS_OK == redisAppendCommand(m_redis.get(), "SET %s 0", MESSAGE_COUNTER_KEY.c_str()),
          "REDIS_OK == redisAppendCommand(m_redis, \"SET %s 0\", MESSAGE_COUNTER_KEY.c_str())",
          "SET " + MESSAGE_COUNTER_KEY + " failed!", 1031);
    check(REDIS_OK == redisGetReply(m_redis.get(), guard.slot()),
          "REDIS_OK == redisGetReply(m_redis, reinterpret_cast<void**>(&reply))",
          "Reply for SET could not be read!", 1034);
    check(!(guard.reply->type == REDIS_REPLY_ERROR), "not (reply->type == 6)", "Error occured", 1036);
}

// hiredis sets err on an I/O or protocol failure and the context cannot be used afterwards. The
// store then counts as disconnected until init() gets a new connection. An error reply from the
// server does not change this state.
bool TavrinoLoggerPimpl::isConnected() const
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    return m_redis && m_redis->err == 0;
}

// The name makes this connection recognizable in CLIENT LIST, which redisGetConfigSubscribers
// reads. Redis refuses names with spaces, and the result is then false.
bool TavrinoLoggerPimpl::redisSetClientName()
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    if (!isConnected()) {
        return false;
    }
    auto* reply =
        static_cast<redisReply*>(redisCommand(m_redis.get(), "CLIENT SETNAME %s", m_source.c_str()));
    const bool ok = reply != nullptr && reply->type != REDIS_REPLY_ERROR;
    if (reply != nullptr) {
        freeReplyObject(reply);
    }
    return ok;
}

void TavrinoLoggerPimpl::setConfigMask(std::uint32_t mask)
{
    m_logMask = mask;
}

std::string TavrinoLoggerPimpl::getSourceName() const
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    return m_source;
}

// Affects later records only; the name that the connection has on the server stays until
// redisSetClientName runs again.
void TavrinoLoggerPimpl::setSourceName(std::string const& source)
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    m_source = source;
}

// A result of 0 can mean an empty list, no connection or a failed command.
int TavrinoLoggerPimpl::countLogs()
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    if (!isConnected()) {
        return 0;
    }
    auto* reply = static_cast<redisReply*>(redisCommand(m_redis.get(), "LLEN %s", m_redisKey.c_str()));
    int count = 0;
    if (reply != nullptr && reply->type == REDIS_REPLY_INTEGER) {
        count = static_cast<int>(reply->integer);
    }
    if (reply != nullptr) {
        freeReplyObject(reply);
    }
    return count;
}

bool TavrinoLoggerPimpl::deleteLogs()
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    if (!isConnected()) {
        return false;
    }
    auto* reply = static_cast<redisReply*>(redisCommand(m_redis.get(), "DEL %s", m_redisKey.c_str()));
    // Deleting a missing key also counts as success, because Redis answers 0 and not an error.
    const bool ok = reply != nullptr && reply->type != REDIS_REPLY_ERROR;
    if (reply != nullptr) {
        freeReplyObject(reply);
    }
    if (ok) {
        // Cached positions refer to the deleted list, so the cache is reset only once the deletion
        // has succeeded.
        resetCache();
    }
    return ok;
}

// The caller owns the reply and must free it; null means no connection or no array. Both indexes
// are inclusive and may be negative: -10 and -1 select the last ten entries.
redisReply* TavrinoLoggerPimpl::getRawLogEntries(int start, int end)
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    if (!isConnected()) {
        return nullptr;
    }
    auto* reply = static_cast<redisReply*>(
        redisCommand(m_redis.get(), "LRANGE %s %d %d", m_redisKey.c_str(), start, end));
    if (reply == nullptr) {
        return nullptr;
    }
    if (reply->type == REDIS_REPLY_ERROR) {
        std::fprintf(stderr, "%s: %s(LRANGE %s %d %d)", "getRawLogEntries", reply->str, m_redisKey.c_str(),
                     start, end);
    }
    // An error reply is not an array either, so after being printed it is freed here.
    if (reply->type != REDIS_REPLY_ARRAY) {
        freeReplyObject(reply);
        return nullptr;
    }
    return reply;
}

// Filters inside Redis, so only matching entries travel back. The filter is placed into the script
// as a Lua condition on the local variable entry, for example string.find(entry, 'text'). Without
// a connection the result is null, while a failing script throws.
redisReply* TavrinoLoggerPimpl::getRawLogEntriesFiltered(int start, int end, const char* filter)
{
    if (filter == nullptr) {
        return getRawLogEntries(start, end);
    }
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    if (!isConnected()) {
        return nullptr;
    }
    char script[4096];
    const int written = std::snprintf(script, sizeof script,
                                      "local entries=redis.call('LRANGE', '%s', '%d', '%d')\n"
                                      "local b={};    for i=1,#entries do    local entry = entries[i];    "
                                      "if (%s) then    b[#b+1] = entry;    end;    end;    return b;",
                                      m_redisKey.c_str(), start, end, filter);
    // snprintf returns the length it would have needed, so 5000 is cut to 4095, the characters the
    // buffer really holds before its terminator.
    const unsigned length =
        written < 0 ? 0u : std::min<unsigned>(static_cast<unsigned>(written), sizeof script - 1);
    redisReply* reply = evaluateLuaScript(script, length);
    if (reply->type != REDIS_REPLY_ARRAY) {
        // The message quotes the reply, so it is built before the reply is freed.
        const std::string text = "Reply type is not array. reply->type: " + std::to_string(reply->type) +
                                 "error.str: " + replyText(reply) + ", lua script: " + script +
                                 " @[src/lib/tavrinolog/TavrinoLoggerPimpl:764]";
        freeReplyObject(reply);
        throw std::runtime_error(text);
    }
    return reply;
}

// Returns a reply that the caller must free, and never null: the failures throw.
redisReply* TavrinoLoggerPimpl::evaluateLuaScript(const char* script, unsigned length)
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    const std::string text(script, length);
    // The connection is tested first, so a null context is not passed to hiredis. The 0 after the
    // script tells Redis that no key names follow.
    check(isConnected() &&
              REDIS_OK == redisAppendCommand(m_redis.get(), "EVAL %b 0", script, static_cast<size_t>(length)),
          "REDIS_OK == redisAppendCommand(m_redis, \"EVAL %b 0\", script, num)",
          "Could not evaluate lua script: " + text, 714);
    ReplyGuard guard;
    check(REDIS_OK == redisGetReply(m_redis.get(), guard.slot()),
          "REDIS_OK == redisGetReply(m_redis, reinterpret_cast<void**>(&reply))",
          "Could not get redis reply for lua script: " + text, 717);
    check(!(guard.reply->type == REDIS_REPLY_ERROR), "not (reply->type == 6)",
          "Reply type is error: " + replyText(guard.reply) + ", lua script: " + text, 720);
    redisReply* reply = guard.reply;
    // Clearing the guard hands the reply over; otherwise its destructor would free what is being
    // returned.
    guard.reply = nullptr;
    return reply;
}

// On false the caller's entries are left as they were; otherwise they are replaced. Exceptions
// from a failing filter script pass through.
bool TavrinoLoggerPimpl::getLogEntriesFiltered(std::vector<std::map<std::string, std::string>>& entries,
                                               int start, int end, const char* filter)
{
    redisReply* reply = getRawLogEntriesFiltered(start, end, filter);
    if (reply == nullptr) {
        return false;
    }
    entries.clear();
    for (std::size_t i = 0; i < reply->elements; ++i) {
        const redisReply* element = reply->element[i];
        std::map<std::string, std::string> entry;
        const std::string text = replyText(element);
        if (element->type != REDIS_REPLY_STRING || !json2Entry(entry, text.c_str())) {
            // An unreadable element still gets a placeholder, so the result has one entry for each
            // element of the reply. The assignment also discards fields that were parsed before
            // the failure.
            entry = {{"T", "?"},
                     {"P", "?"},
                     {"THR", "?"},
                     {"C", "?"},
                     {"S", "?"},
                     {"F", "?"},
                     {"M", "Unrecognized entry"}};
        }
        entries.push_back(std::move(entry));
    }
    freeReplyObject(reply);
    return true;
}

// Lists the names of all named connections to the server, this one included, whether or not they
// subscribe to configuration. The result is empty without a connection.
std::vector<std::string> TavrinoLoggerPimpl::redisGetConfigSubscribers()
{
    std::vector<std::string> names;
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    if (!isConnected()) {
        return names;
    }
    auto* reply = static_cast<redisReply*>(redisCommand(m_redis.get(), "CLIENT LIST"));
    if (reply == nullptr) {
        return names;
    }
    if (reply->type == REDIS_REPLY_STRING) {
        std::istringstream lines(replyText(reply));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string field;
            while (fields >> field) {
                // Matches only at the start of a field, so a field that merely contains "name="
                // further in is passed over.
                if (field.rfind("name=", 0) != 0) {
                    continue;
                }
                // Searches behind the five characters of the prefix: "name=camera" yields
                // "camera", a bare "name=" adds nothing, and a name that itself contains an equals
                // sign is skipped.
                if (field.find('=', 5) == std::string::npos) {
                    if (field.size() > 5) {
                        names.push_back(field.substr(5));
                    }
                    break;
                }
            }
        }
    }
    freeReplyObject(reply);
    return names;
}

} // namespace tgx
