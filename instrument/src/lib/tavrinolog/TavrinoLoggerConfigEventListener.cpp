/*
 * Runs a background thread that listens on a Redis channel and hands each published configuration
 * text to the store. Constructing a listener starts the thread and blocks until it is about to run
 * its event loop or has given up. From then on the loop delivers messages through callbacks, while
 * a short timer polls a shared flag; stop() clears that flag and joins the thread. The flag and
 * the store pointer are static because the callbacks are plain C function pointers that cannot
 * capture an object.
 */
#include "tavrinolog/TavrinoLoggerConfigEventListener.h"

#include "tavrinolog/TavrinoLoggerPimpl.h"
#include "tavutil/Assertion.h"
#include "tavutil/TavUtil.h"

#include <ae.h>
#include <hiredis/adapters/ae.h>
#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace tgx {

std::atomic<bool> TavrinoLoggerConfigEventListener::s_configThreadStarted{false};
std::mutex TavrinoLoggerConfigEventListener::s_startedMutex;
std::condition_variable TavrinoLoggerConfigEventListener::s_startedCondition;
TavrinoLoggerPimpl* TavrinoLoggerConfigEventListener::s_store = nullptr;

namespace {

const char* const kSource = "src/lib/tavrinolog/TavrinoLoggerConfigEventListener";

void throwIfRunning(bool running, int line)
{
    if (running) {
        throw std::runtime_error(assertion::text("not (s_configThreadStarted)",
                                                 "Config thread is already running", kSource, line));
    }
}

// Whether the client library still owns the connection: it frees a connection itself once it was
// disconnected, so the thread frees only one that is still there.
struct ConnectionState
{
    bool gone = false;
};

// A failed connection attempt is reported here and not to disconnectCallback, so this one has to
// record the loss as well.
void connectCallback(const redisAsyncContext* context, int status)
{
    if (status != REDIS_OK) {
        std::printf("Error: %s\n", context->errstr);
        static_cast<ConnectionState*>(context->data)->gone = true;
    }
}

void disconnectCallback(const redisAsyncContext* context, int status)
{
    if (status != REDIS_OK) {
        std::printf("Error: %s\n", context->errstr);
    }
    static_cast<ConnectionState*>(context->data)->gone = true;
}

} // namespace

TavrinoLoggerConfigEventListener::TavrinoLoggerConfigEventListener(TavrinoLoggerPimpl& store,
                                                                   std::string& host, unsigned port)
    : m_host(host), m_port(static_cast<int>(port))
{
    // Checked before s_store changes, so a listener that is already running keeps its store.
    throwIfRunning(s_configThreadStarted, 88);
    s_store = &store;
    start();
}

TavrinoLoggerConfigEventListener::TavrinoLoggerConfigEventListener(TavrinoLoggerPimpl& store,
                                                                   std::string& udsPath)
    : m_port(0), m_udsPath(udsPath)
{
    throwIfRunning(s_configThreadStarted, 98);
    s_store = &store;
    start();
}

TavrinoLoggerConfigEventListener::~TavrinoLoggerConfigEventListener()
{
    try {
        // Destroying a joinable std::thread would end the process, so the join has to happen
        // before the members go.
        stop();
    } catch (const std::exception& error) {
        std::cout << "Caught exception: " << error.what() << std::endl;
    } catch (...) {
        std::cout << "Caught unknown exception" << std::endl;
    }
}

void TavrinoLoggerConfigEventListener::start()
{
    // Holding the mutex while the thread is created loses no wakeup: the thread can report its
    // outcome only once wait() has released the lock. A thread that gave up stays joinable, so
    // stop() must come before another start().
    std::unique_lock<std::mutex> lock(s_startedMutex);
    throwIfRunning(s_configThreadStarted, 124);
    m_gaveUp = false;
    m_thread = std::thread(&TavrinoLoggerConfigEventListener::configThread, this);
    s_startedCondition.wait(lock, [this] { return s_configThreadStarted.load() || m_gaveUp; });
}

void TavrinoLoggerConfigEventListener::stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    // A null loop means the thread gave up before setting the flag, so there is nothing to signal
    // and only the join remains.
    if (m_eventLoop.load() != nullptr) {
        s_configThreadStarted = false;
    }
    m_thread.join();
    m_eventLoop = nullptr;
}

void TavrinoLoggerConfigEventListener::configThread()
{
    TavUtil::setCurrentThreadName("LoggerConfig");
    // This applies to the whole process: writing to a closed socket then fails with an error
    // instead of killing the program.
    std::signal(SIGPIPE, SIG_IGN);
    auto giveUp = [this] {
        std::lock_guard<std::mutex> lock(s_startedMutex);
        m_gaveUp = true;
        s_startedCondition.notify_all();
    };

    // Port 0 selects the Unix socket. The connection is non-blocking, so a refusal may only show
    // up later in connectCallback, after start() has returned.
    redisAsyncContext* context =
        m_port != 0 ? redisAsyncConnect(m_host.c_str(), m_port) : redisAsyncConnectUnix(m_udsPath.c_str());
    if (context == nullptr || context->err != 0) {
        std::fprintf(stderr, "Error: %s\n",
                     context != nullptr ? context->errstr : "cannot allocate connection");
        if (context != nullptr) {
            redisAsyncFree(context);
        }
        giveUp();
        return;
    }
    aeEventLoop* loop = aeCreateEventLoop();
    if (loop == nullptr) {
        std::fprintf(stderr, "Error: %s\n", "cannot create event loop");
        redisAsyncFree(context);
        giveUp();
        return;
    }
    m_eventLoop = loop;
    // Lives on this stack frame, which outlasts the loop and the final redisAsyncFree, so the
    // callbacks can still write to it.
    ConnectionState state;
    context->data = &state;
    redisAeAttach(loop, context);
    redisAsyncSetConnectCallback(context, connectCallback);
    redisAsyncSetDisconnectCallback(context, disconnectCallback);
    redisAsyncCommand(
        context,
        [](redisAsyncContext*, void* data, void*) {
            auto* reply = static_cast<redisReply*>(data);
            // The confirmation of the subscription also has three elements, but its kind is
            // "subscribe", so it is dropped below. The reply is null when the connection goes away
            // with the subscription still open.
            if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || reply->elements != 3) {
                return;
            }
            const redisReply* kind = reply->element[0];
            const redisReply* record = reply->element[2];
            if (kind->type != REDIS_REPLY_STRING || std::strcmp(kind->str, "message") != 0 ||
                record->type != REDIS_REPLY_STRING) {
                return;
            }
            const std::string text(record->str, record->len);
            // Nothing may unwind through the client library's C code.
            try {
                s_store->evaluateConfig(text.c_str(), true);
            } catch (const std::exception& error) {
                std::cout << "Caught exception: " << error.what() << std::endl;
            }
        },
        nullptr, "SUBSCRIBE %s", TavrinoLoggerPimpl::getLoggerCfgKey());

    const long long timer = aeCreateTimeEvent(
        loop, 10,
        [](aeEventLoop* eventLoop, long long, void*) {
            if (!s_configThreadStarted) {
                aeStop(eventLoop);
            }
            // The returned value re-arms the timer in milliseconds, so a stop request is noticed
            // after about 10 ms even when no message arrives.
            return 10;
        },
        nullptr, nullptr);
    if (timer == AE_ERR) {
        std::printf("Can't create the dummy time event.");
    }
    {
        // m_eventLoop is already set at this point, so a stop() that follows a successful start()
        // sees it and clears the flag.
        std::lock_guard<std::mutex> lock(s_startedMutex);
        s_configThreadStarted = true;
        s_startedCondition.notify_all();
    }
    aeMain(loop);
    // The connection is freed before the loop because its adapter still removes its events from
    // that loop.
    if (!state.gone) {
        redisAsyncFree(context);
    }
    if (timer != AE_ERR) {
        aeDeleteTimeEvent(loop, timer);
    }
    aeDeleteEventLoop(loop);
}

} // namespace tgx
