// The store's configuration operations: applying, loading, saving and publishing configuration records.
#include "tavrinolog/TavrinoLoggerPimpl.h"

#include <cjson/cJSON.h>
#include <hiredis/hiredis.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace tgx {

namespace {

// Each saved configuration is one field of this hash, named by its source. The hash is reached
// through a socket of its own, not through the default socket of the record list.
const char* const CONFIG_HASH_KEY = "LOG:PERM:CFG";
const char* const CONFIG_REDIS_UDS = "/tmp/redis.sock";
const char* const LOGGER_CFG_KEY = "LOGGER:CFG";

// Deletes the whole tree, so a pointer to a member, such as requestedMax in evaluateConfig, holds
// only as long as the root's owner.
struct JsonDelete
{
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// Also releases a context whose connection attempt failed, since hiredis returns one with err set.
struct ContextFree
{
    void operator()(redisContext* context) const { redisFree(context); }
};

// A JSON string literal of the text, escaped as the JSON printer escapes it.
std::string jsonString(std::string const& text)
{
    std::unique_ptr<cJSON, JsonDelete> item(cJSON_CreateString(text.c_str()));
    char* printed = item ? cJSON_PrintUnformatted(item.get()) : nullptr;
    // A failed allocation gives an empty JSON string, so the record built around it still parses.
    if (printed == nullptr) {
        return "\"\"";
    }
    // The printed buffer belongs to cJSON's allocator, so it is copied and then returned through
    // cJSON_free.
    std::string result = printed;
    cJSON_free(printed);
    return result;
}

// A JSON number as an integer, saturated at the ends of the range (and 0 for NaN).
long long toInteger(double value)
{
    // NaN is the one value that differs from itself. It is caught first because converting it to
    // an integer is undefined.
    if (!(value == value)) {
        return 0;
    }
    // The limit lies just below 2^63, about 9.223e18, so whatever passes both range tests fits a
    // long long and the cast is defined.
    if (value >= 9.2e18) {
        return INT64_MAX;
    }
    if (value <= -9.2e18) {
        return INT64_MIN;
    }
    return static_cast<long long>(value);
}

} // namespace

// Mask, bound and expression start from the values in force and are collected in locals, so
// members missing from the JSON keep their setting. They are stored only when the record names
// this source or "all" and its pid, if given, is this process. Returns true only when they were
// stored.
bool TavrinoLoggerPimpl::evaluateConfig(const char* json, bool announce)
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    std::string expression = m_segvRegex;
    std::uint32_t max = m_logMax;
    std::uint32_t mask = m_logMask.load();
    std::string target;
    long long pid = -1;
    const cJSON* requestedMax = nullptr;

    std::unique_ptr<cJSON, JsonDelete> root(cJSON_Parse(json));
    if (!root) {
        std::printf("Received no valid JSON config?! (%s)\n", json);
        return false;
    }
    for (const cJSON* member = root->child; member != nullptr; member = member->next) {
        // Elements of a JSON array carry no name. An array as the root therefore sets no target
        // and ends in false.
        if (member->string == nullptr) {
            continue;
        }
        const std::string key = member->string;
        if (key == "source" && cJSON_IsString(member)) {
            const std::string value = member->valuestring;
            if (value == m_source || value == "all") {
                target = value;
            }
        } else if (key == "pid" && cJSON_IsNumber(member)) {
            pid = toInteger(member->valuedouble);
        } else if (key == "mask" && cJSON_IsNumber(member)) {
            // Going through long long keeps the conversion defined for negative numbers, which
            // wrap: -1 becomes 0xFFFFFFFF.
            mask = static_cast<std::uint32_t>(toInteger(member->valuedouble));
        } else if (key == "max" && cJSON_IsNumber(member)) {
            // The value is only remembered here, because checking it can write a WARN record and
            // the target is not known until all members are read.
            requestedMax = member;
        } else if (key == "segvregex" && cJSON_IsString(member)) {
            expression = member->valuestring;
        } else if (key == "caching" && cJSON_IsNumber(member)) {
            if (member->valuedouble != 0) {
                m_caching = true;
            } else {
                m_caching = false;
                clearCache();
            }
        }
    }
    // A pid of -1 means that no process was singled out, so each process with a matching source
    // takes the record.
    if (target.empty() || (pid != -1 && pid != m_pid)) {
        return false;
    }
    // A refused bound does not stop the rest: mask and expression are still applied. An accepted
    // fraction is cut, so 500.7 gives 500.
    if (requestedMax != nullptr && acceptLogMax(requestedMax->valuedouble, "evaluateConfig")) {
        max = static_cast<std::uint32_t>(requestedMax->valuedouble);
    }
    m_segvRegex = expression;
    m_logMax = max;
    m_logMask = mask;
    if (announce) {
        char text[128];
        // The low 32 bits of the object's address tell several loggers of one process apart in the
        // record.
        const auto instance = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
        // A long expression is cut to fit the array; this affects the announcement, not the stored
        // expression.
        std::snprintf(
            text, sizeof text,
            "Applying new log configuration: mask(0x%x), SigSegV Regexp(%s), max logs(%d), instance(0x%x)",
            mask, expression.c_str(), static_cast<int>(max), instance);
        logFixed(tavrinoLogger::INFO, "evaluateConfig", text, 0, std::string());
    }
    return true;
}

// Opens a short-lived connection to the configuration socket, independent of m_redis. A missing
// field gives a reply that is not a string and so false, as does a record meant for another source
// or process. Applied settings are not announced.
bool TavrinoLoggerPimpl::loadConfigAndEvaluate(std::string const& field)
{
    std::unique_ptr<redisContext, ContextFree> connection(redisConnectUnix(CONFIG_REDIS_UDS));
    if (!connection) {
        std::fprintf(stderr, "%s: Redis connection problem for connecting via %s\n", "loadConfigAndEvaluate",
                     CONFIG_REDIS_UDS);
        return false;
    }
    if (connection->err != 0) {
        std::fprintf(stderr, "%s: Redis connection problem (%s) for connecting via %s\n",
                     "loadConfigAndEvaluate", connection->errstr, CONFIG_REDIS_UDS);
        return false;
    }
    auto* reply = static_cast<redisReply*>(
        redisCommand(connection.get(), "HGET %s %s", CONFIG_HASH_KEY, field.c_str()));
    if (reply == nullptr) {
        return false;
    }
    bool applied = false;
    if (reply->type == REDIS_REPLY_STRING) {
        const std::string text(reply->str, reply->len);
        applied = evaluateConfig(text.c_str(), false);
    }
    freeReplyObject(reply);
    return applied;
}

// Writes the JSON that evaluateConfig reads, under the source as field name, replacing an earlier
// record of that source. This logger's own settings stay as they are.
bool TavrinoLoggerPimpl::saveConfig(std::string& source, std::uint32_t mask, int max,
                                    std::string const& segvregex)
{
    std::unique_ptr<redisContext, ContextFree> connection(redisConnectUnix(CONFIG_REDIS_UDS));
    if (!connection || connection->err != 0) {
        std::fprintf(stderr, "%s: Redis connection problem for connecting via %s\n", "saveConfig",
                     CONFIG_REDIS_UDS);
        return false;
    }
    if (source.empty()) {
        static const char kNothing[] = "No log configuration to save ?";
        logFixed(tavrinoLogger::WARN, "saveConfig", kNothing, 0, std::string());
        return false;
    }
    // Source and expression go through the JSON printer, so that the record reads back as written.
    std::string text = "{\n\"source\" : " + jsonString(source) + "\n";
    // A max of 0 or less, like an empty expression, is left out, so that a logger loading the
    // record keeps its own value. Source "all" with mask 248 and neither of them yields just
    // source and mask.
    if (max > 0) {
        text += ",\"max\" : " + std::to_string(max) + "\n";
    }
    text += ",\"mask\" : " + std::to_string(mask) + "\n";
    if (!segvregex.empty()) {
        text += ",\"segvregex\" : " + jsonString(segvregex) + "\n";
    }
    text += "}\n";
    // hiredis passes each %s as one whole argument, so the spaces and line breaks in the JSON do
    // not split the command.
    auto* reply = static_cast<redisReply*>(
        redisCommand(connection.get(), "HSET %s %s %s", CONFIG_HASH_KEY, source.c_str(), text.c_str()));
    // HSET answers with an integer, 0 when the field already existed, so success is judged by the
    // reply's type and not by its value.
    const bool ok = reply != nullptr && reply->type != REDIS_REPLY_ERROR;
    if (reply != nullptr) {
        freeReplyObject(reply);
    }
    return ok;
}

bool TavrinoLoggerPimpl::redisPushConfig(const char* json, unsigned length)
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    if (!isConnected()) {
        return false;
    }
    // %b takes a pointer and a size_t from the variable arguments, so the unsigned length must be
    // widened explicitly. The publish counts as done even if no subscriber received it.
    auto* reply = static_cast<redisReply*>(
        redisCommand(m_redis.get(), "PUBLISH %s %b", LOGGER_CFG_KEY, json, static_cast<size_t>(length)));
    const bool ok = reply != nullptr && reply->type != REDIS_REPLY_ERROR;
    if (reply != nullptr) {
        freeReplyObject(reply);
    }
    return ok;
}

// Sets the values directly, without the source and pid checks of evaluateConfig. A refused max
// leaves the old bound, while mask and expression still change.
void TavrinoLoggerPimpl::setConfig(std::uint32_t mask, int max, std::string const& segvregex)
{
    std::lock_guard<std::recursive_mutex> lock(m_redisMutex);
    m_segvRegex = segvregex;
    if (acceptLogMax(max, "setConfig")) {
        m_logMax = static_cast<std::uint32_t>(max);
    }
    m_logMask = mask;
}

bool TavrinoLoggerPimpl::acceptLogMax(double value, const char* function)
{
    // Comparing as double before any cast keeps the later conversion in range. 0, negative numbers
    // and NaN fail; 2147483647.5 passes and is cut to the limit by the caller.
    if (value >= 1 && value < static_cast<double>(LOG_MAX_LIMIT) + 1) {
        return true;
    }
    char text[160];
    std::snprintf(text, sizeof text, "Refused max logs(%.15g): outside 1 to %u, max logs stay %u", value,
                  LOG_MAX_LIMIT, m_logMax);
    logFixed(tavrinoLogger::WARN, function, text, 0, std::string());
    return false;
}

const char* TavrinoLoggerPimpl::getLoggerCfgKey()
{
    return LOGGER_CFG_KEY;
}

} // namespace tgx
