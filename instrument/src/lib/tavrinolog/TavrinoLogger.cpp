/*
 * The entry point for logging: calls are tested against the category mask, formatted, and then
 * either queued in AsyncLogger or written at once through the store in m_pimpl. Status messages
 * take a second path as well, as jobs for m_statusInformer that call the subscribers. Construction
 * and teardown follow a strict order, because the queue writes through the store and the jobs use
 * this object. While only part of it exists, log drops the message or writes it directly.
 */
#include "tavrinolog/TavrinoLogger.h"

#include "tavrinolog/AsyncLogger.h"
#include "tavrinolog/TavrinoLoggerPimpl.h"
#include "tavutil/Assertion.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace tgx {

namespace {

const char* const kSource = "src/lib/tavrinolog/TavrinoLogger";

// The mask check of every log call, inlined here: a call through admits would go through the
// library's symbol table, which costs a masked-out call more than the check itself.
inline bool admitted(const std::unique_ptr<TavrinoLoggerPimpl>& pimpl, tavrinoLogger::Category category)
{
    // Without a store nothing is admitted, so log calls made before m_pimpl is set return quietly.
    // A category passes when it shares a bit with the mask: with mask 6, category 2 passes and
    // category 1 does not.
    return pimpl && (category & pimpl->getConfigMask()) != 0;
}

// The line is a fixed number that goes into the exception text, not the place of the call.
template <typename T> void requireNotNull(T* value, const char* expression, int line)
{
    if (value == nullptr) {
        throw std::logic_error(assertion::shortText(expression, kSource, line));
    }
}

// Uses up the argument list, so a caller cannot format from it a second time.
std::string formatLogText(const char* format, va_list arguments)
{
    requireNotNull(format, "fmt != nullptr", 31);
    char buffer[1001];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length < 0) {
        throw std::runtime_error(assertion::text("not (logBufSize < 0)", "vsnprintf < 0", kSource, 38));
    }
    // vsnprintf answers the full length even when it cut the text: for 1500 characters the smaller
    // value, 1000, is what the buffer really holds.
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

const char* functionOrUndefined(const char* function)
{
    // The result is turned into a std::string by the queue, which must not be built from a null
    // pointer.
    return function != nullptr ? function : "Undefined";
}

} // namespace

TavrinoLogger::TavrinoLogger(const char* source, const char* host, int port, const char* redisKey,
                             bool loadConfig, bool caching)
{
    // Receives this object while m_pimpl is still empty, so anything logged through it up to that
    // point is dropped by the mask check.
    m_statusInformer.emplace(*this, "StatusInformer");
    requireNotNull(source, "aSrc != nullptr", 50);
    requireNotNull(host, "aHostname != nullptr", 51);
    requireNotNull(redisKey, "aRedisKey != nullptr", 52);
    m_pimpl = std::make_unique<TavrinoLoggerPimpl>(source, host, port, redisKey, loadConfig, caching);
    if (loadConfig) {
        // The settings for "all" are evaluated first and those of this source after them.
        m_pimpl->loadConfigAndEvaluate("all");
        m_pimpl->loadConfigAndEvaluate(source);
    }
    // Comes last because its thread starts at once and writes through the store, which must exist
    // and have its configuration by then.
    m_asyncLogger = std::make_unique<AsyncLogger>(*m_pimpl);
}

// Same sequence as the constructor with host and port, but the store is reached through a socket
// path.
TavrinoLogger::TavrinoLogger(const char* source, const char* udsPath, const char* redisKey, bool loadConfig,
                             bool caching)
{
    m_statusInformer.emplace(*this, "StatusInformer");
    requireNotNull(source, "aSrc != nullptr", 72);
    requireNotNull(udsPath, "udsPath != nullptr", 73);
    requireNotNull(redisKey, "aRedisKey != nullptr", 74);
    m_pimpl = std::make_unique<TavrinoLoggerPimpl>(source, udsPath, redisKey, loadConfig, caching);
    if (loadConfig) {
        m_pimpl->loadConfigAndEvaluate("all");
        m_pimpl->loadConfigAndEvaluate(source);
    }
    m_asyncLogger = std::make_unique<AsyncLogger>(*m_pimpl);
}

// Takes just a source name and loads no configuration; the order of informer, store and queue is
// the same.
TavrinoLogger::TavrinoLogger(const char* source)
{
    m_statusInformer.emplace(*this, "StatusInformer");
    requireNotNull(source, "aSrc != nullptr", 91);
    m_pimpl = std::make_unique<TavrinoLoggerPimpl>(source);
    m_asyncLogger = std::make_unique<AsyncLogger>(*m_pimpl);
}

TavrinoLogger::~TavrinoLogger()
{
    try {
        std::lock_guard<std::mutex> lock(m_statusMutex);
        // Done first, so that status jobs still running during the teardown find nobody to call.
        m_statusSubscribers.clear();
    } catch (const std::system_error& error) {
        std::cout << "Caught exception: " << error.what() << std::endl;
    } catch (...) {
        std::cout << "Caught unknown exception" << std::endl;
    }
    m_loggedOnce.clear();
    // Writes the remaining messages through the store, so it must go before m_pimpl. From here on
    // log finds no queue and writes directly, which lets the informer still log while it shuts
    // down.
    m_asyncLogger.reset();
    m_statusInformer.reset();
    m_pimpl.reset();
}

bool TavrinoLogger::admits(Category category) const
{
    return admitted(m_pimpl, category);
}

void TavrinoLogger::log(Category category, const char* function, const char* format, ...) const
{
    // Tested before the arguments are touched, so a masked-out call costs no formatting.
    if (!admitted(m_pimpl, category)) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    try {
        log(category, function, format, arguments);
    } catch (...) {
        // Every va_start needs its va_end in the same function, also when formatting throws.
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

void TavrinoLogger::log(Category category, const char* function, const char* format, va_list arguments) const
{
    // Tested again because this overload can be called directly.
    if (!admitted(m_pimpl, category)) {
        return;
    }
    std::string message = formatLogText(format, arguments);
    if (m_asyncLogger) {
        m_asyncLogger->addLogMessage(category, std::move(message), functionOrUndefined(function),
                                     std::string());
    } else {
        // Only while the logger is built or torn down: the queue is not there, so write at once.
        m_pimpl->logFixed(category, functionOrUndefined(function), message.c_str(),
                          static_cast<unsigned>(message.size()), std::string());
    }
}

// Writes on the calling thread and bypasses the queue, so its record can come before those of
// earlier log calls that are still waiting.
void TavrinoLogger::logSync(Category category, const char* function, const char* format, ...) const
{
    if (!admitted(m_pimpl, category)) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::string message;
    try {
        message = formatLogText(format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
    m_pimpl->logFixed(category, functionOrUndefined(function), message.c_str(),
                      static_cast<unsigned>(message.size()), std::string());
}

// Takes finished text, so a percent sign has no special meaning, and makes no mask check of its
// own. The caller gives the length.
void TavrinoLogger::logFixed(Category category, const char* function, const char* message, unsigned length)
{
    requireNotNull(message, "msg != nullptr", 116);
    m_pimpl->logFixed(category, functionOrUndefined(function), message, length, std::string());
}

void TavrinoLogger::logOnce(Category category, const char* function, const char* format, ...)
{
    // Stands before the mask check, so a null format throws even for a category that is masked
    // out.
    requireNotNull(format, "fmt != nullptr", 164);
    if (!admitted(m_pimpl, category)) {
        return;
    }
    char buffer[1000];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0) {
        // A formatting failure is passed over silently here, while the other log calls throw.
        return;
    }
    const std::string text(buffer,
                           std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
    std::lock_guard<std::mutex> lock(m_logOnceMutex);
    // The formatted text is the key, not the format: "x=1" and "x=2" are both written, and the
    // same text under another category or function is not. Texts that agree in their first 999
    // characters count as one. A masked-out call returns earlier and leaves no trace here, so its
    // text can still be logged later.
    if (!m_loggedOnce.insert(text).second) {
        return;
    }
    m_pimpl->logFixed(category, functionOrUndefined(function), text.c_str(),
                      static_cast<unsigned>(text.size()), std::string());
}

// Serves both public variants. It does not consult the mask itself, so subscribers are informed
// whatever the mask says.
void TavrinoLogger::logStatus(bool blocking, Status status, Component component, const char* function,
                              const char* format, va_list arguments)
{
    const std::string message = formatLogText(format, arguments);
    // The job runs later on another thread, so it holds its own copy of the message. It also holds
    // this, which is why the destructor ends the informer before the store goes.
    JobWorker::Job job{[this, status, component, message] {
                           informAllStatusSubscribers(status, component, message.c_str(),
                                                      static_cast<unsigned>(message.size()));
                       },
                       nullptr};
    // The log gets the record with the status code, the subscribers get the plain message.
    std::string record = createStatusCodeWithMessage(status, message);
    const Category category = statusCode2Cat(status);
    // Blocking concerns the log record alone; the subscribers are informed through the job in both
    // cases.
    if (blocking || !m_asyncLogger) {
        m_pimpl->logFixed(category, functionOrUndefined(function), record.c_str(),
                          static_cast<unsigned>(record.size()), component2Str(component));
    } else {
        m_asyncLogger->addLogMessage(category, std::move(record), functionOrUndefined(function),
                                     std::string(component2Str(component)));
    }
    // Added after the log step, so if that throws no subscriber is informed.
    m_statusInformer->add(false, std::move(job));
}

void TavrinoLogger::logStatusAsync(Status status, Component component, const char* function,
                                   const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    try {
        logStatus(false, status, component, function, format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

void TavrinoLogger::logStatusBlocking(Status status, Component component, const char* function,
                                      const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    try {
        logStatus(true, status, component, function, format, arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

void TavrinoLogger::subscribeToStatusLogs(std::uintptr_t subscriberAddress, StatusSubscriber subscriber)
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    log(tavrinoLogger::TRACE, "subscribeToStatusLogs", "Subscribe %p to StatusLogs",
        reinterpret_cast<void*>(subscriberAddress));
    // insert does not replace: a second subscription under the same address throws and the first
    // one stays in force.
    if (!m_statusSubscribers.insert(std::make_pair(subscriberAddress, subscriber)).second) {
        throw std::runtime_error(assertion::text(
            "m_statusSubscribers.insert(std::make_pair(subscriberAddress, subscriber)).second",
            "Subscriber already exists", kSource, 274));
    }
}

// Waits for a round of notifications in progress, so once it returns the subscriber is not called
// again. An address that is not subscribed is ignored.
void TavrinoLogger::unsubscribeFromStatusLogs(std::uintptr_t subscriberAddress)
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    log(tavrinoLogger::TRACE, "unsubscribeFromStatusLogs", "Unsubscribe %p from StatusLogs",
        reinterpret_cast<void*>(subscriberAddress));
    m_statusSubscribers.erase(subscriberAddress);
}

void TavrinoLogger::informAllStatusSubscribers(Status status, Component component, const char* text,
                                               unsigned length)
{
    // Held while the subscribers run, and the mutex is not recursive: a subscriber must not
    // subscribe or unsubscribe from within its call, or it would wait for itself.
    std::lock_guard<std::mutex> lock(m_statusMutex);
    for (auto const& subscriber : m_statusSubscribers) {
        subscriber.second(status, component, text, length);
    }
}

void TavrinoLogger::syncToStatusLogJobWorker()
{
    // The job itself does nothing; the call differs from the one in logStatus by passing true.
    m_statusInformer->add(true, JobWorker::Job{[] {}, nullptr});
}

// Runs a pass on the calling thread, after waiting for one already under way. Exceptions from the
// store reach the caller here, while the background thread catches them.
void TavrinoLogger::processPendingMessages()
{
    m_asyncLogger->processPendingMessages();
}

void TavrinoLogger::flushCache()
{
    if (m_pimpl->isCachingEnabled()) {
        // The queue goes first, so that its messages are in the store when the cache is flushed;
        // the other way round they would stay behind. Without caching the call does nothing, and
        // queued messages wait for the next regular pass.
        processPendingMessages();
        m_pimpl->flushCache();
    }
}

std::string TavrinoLogger::getSourceName() const
{
    return m_pimpl->getSourceName();
}

void TavrinoLogger::setSourceName(std::string source)
{
    m_pimpl->setSourceName(source);
}

int TavrinoLogger::countLogs()
{
    return m_pimpl->countLogs();
}

bool TavrinoLogger::deleteLogs()
{
    return m_pimpl->deleteLogs();
}

bool TavrinoLogger::getLogEntriesFiltered(std::vector<std::map<std::string, std::string>>& entries, int start,
                                          int end, const char* filter)
{
    return m_pimpl->getLogEntriesFiltered(entries, start, end, filter);
}

bool TavrinoLogger::redisPushConfig(const char* json, unsigned length)
{
    return m_pimpl->redisPushConfig(json, length);
}

const char* TavrinoLogger::getLoggerCfgKey()
{
    return TavrinoLoggerPimpl::getLoggerCfgKey();
}

void TavrinoLogger::setConfig(unsigned mask, int max, std::string const& segvregex)
{
    m_pimpl->setConfig(mask, max, segvregex);
}

void TavrinoLogger::setConfigMask(unsigned mask)
{
    m_pimpl->setConfigMask(mask);
}

unsigned TavrinoLogger::getConfigMask() const
{
    return m_pimpl->getConfigMask();
}

bool TavrinoLogger::saveConfig(std::string& source, std::uint32_t mask, int max, std::string const& segvregex)
{
    return m_pimpl->saveConfig(source, mask, max, segvregex);
}

std::vector<std::string> TavrinoLogger::getLogClientNames()
{
    return m_pimpl->redisGetConfigSubscribers();
}

bool TavrinoLogger::subscribeLatest(void (*callback)(std::map<std::string, std::string>&))
{
    // Writing to a closed connection then gives an error and does not end the process. The setting
    // holds for the whole process and stays after the return.
    std::signal(SIGPIPE, SIG_IGN);
    return m_pimpl->subscribeLatest(callback);
}

} // namespace tgx
