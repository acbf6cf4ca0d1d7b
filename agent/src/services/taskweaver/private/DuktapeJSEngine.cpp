/*
 * Evaluates a workflow's script in a Duktape heap owned by the engine object. initializeJSContext
 * has to come first: it creates the heap, fills the global stash with the pointers that the
 * JSHelper functions look up, and registers the script's globals and constructors. addSample then
 * hands over the triggering sample and executeScript evaluates the text. Cancelling uses two
 * signals, a key in JSHelper's process-wide list and an atomic flag that the interpreter polls,
 * and both live in the run state that the heap carries as its user data.
 */
#include "DuktapeJSEngine.h"

#include "JSHelper.h"
#include "ScriptRunState.h"
#include "StashKeys.h"

#include <arvolt/streamcore/Sample.h>

#include <Poco/Logger.h>

#include <cstdint>
#include <stdexcept>

// The interpreter's periodic check, named in the generated engine configuration: true once the
// run of the heap is cancelled, which ends the evaluation with "execution timeout".
int arvolt_duktape_run_cancelled(void* udata)
{
    // Relaxed order is enough because the flag publishes no other data; a poll that misses it is
    // followed by another. A heap without user data counts as not cancelled.
    return udata != nullptr &&
           static_cast<arvolt::ScriptRunState const*>(udata)->cancelled.load(std::memory_order_relaxed);
}

namespace arvolt {

IScriptEngine::~IScriptEngine() = default;

namespace {

std::string const FAILURE_PREFIX = "Script execution failed. Reason: ";

// Expects the target object on top of the stack. The pushed pointer moves it to -2, and storing
// the property pops the pointer, so the stack ends as it began.
void putPointer(duk_context* ctx, char const* key, void* pointer)
{
    duk_push_pointer(ctx, pointer);
    duk_put_prop_string(ctx, -2, key);
}

void defineGlobals(duk_context* ctx)
{
    // The number is the argument count Duktape sets up: missing arguments become undefined, so
    // Sleep() still finds index 0. DUK_VARARGS keeps the real count, which print and alert read
    // from the stack top.
    duk_function_list_entry const globals[] = {
        {"Sleep", JSHelper::sleep, 1},
        {"Log", JSHelper::log, 2},
        {"CancellationRequested", JSHelper::cancellationRequested, 0},
        {"print", JSHelper::print, DUK_VARARGS},
        {"alert", JSHelper::alert, DUK_VARARGS},
        {nullptr, nullptr, 0},
    };
    duk_push_global_object(ctx);
    duk_put_function_list(ctx, -1, globals);
    duk_pop(ctx);
}

// Leaves the stack balanced: the prototype is popped into the function, and the function into the
// global object.
void defineConstructor(duk_context* ctx, char const* name, duk_c_function constructor,
                       duk_idx_t argumentCount, duk_function_list_entry const* methods)
{
    duk_push_c_function(ctx, constructor, argumentCount);
    duk_push_object(ctx);
    duk_put_function_list(ctx, -1, methods);
    duk_put_prop_string(ctx, -2, "prototype");
    duk_put_global_string(ctx, name);
}

void defineConstructors(duk_context* ctx)
{
    duk_function_list_entry const streamMethods[] = {
        {"toString", JSHelper::toString, 0},
        {"CancellationRequested", JSHelper::cancellationRequested, 0},
        {"GetSize", JSHelper::getSize, 1},
        {"PushNew", JSHelper::pushNew, DUK_VARARGS},
        {"GetLatest", JSHelper::getLatest, DUK_VARARGS},
        {nullptr, nullptr, 0},
    };
    duk_function_list_entry const repoMethods[] = {
        {"GetStream", JSHelper::repoAccessor_GetStream, 1},
        {"GetHistoryStream", JSHelper::repoAccessor_GetHistoryStream, 1},
        {nullptr, nullptr, 0},
    };
    duk_function_list_entry const noticeMethods[] = {
        {"GetStreamName", JSHelper::noticeSample_GetStreamName, 0},
        {"GetSampleRef", JSHelper::noticeSample_GetSampleRef, 0},
        {"GetKey", JSHelper::noticeSample_GetKey, 1},
        {nullptr, nullptr, 0},
    };
    defineConstructor(ctx, "StreamAccessor", JSHelper::stream_ctor, 1, streamMethods);
    defineConstructor(ctx, "RepoAccessor", JSHelper::repoAccessor_ctor, 1, repoMethods);
    defineConstructor(ctx, "NoticeSample", JSHelper::noticeSample_ctor, 0, noticeMethods);
}

} // namespace

DuktapeJSEngine::DuktapeJSEngine(Poco::Logger& logger)
    : m_logger(logger), m_callerId(CallerId::generate()), m_state(new ScriptRunState)
{
}

// The key goes first, because it is the heap's address and a later heap may get the same one; a
// leftover entry would make that new run look cancelled. The heap is destroyed while m_state still
// exists, since its user data points there.
DuktapeJSEngine::~DuktapeJSEngine()
{
    JSHelper::removeFromCancelList(m_state->cancellationKey);
    if (m_ctx != nullptr) {
        duk_destroy_heap(m_ctx);
    }
}

void DuktapeJSEngine::initializeJSContext(std::string const& clientId,
                                          core::streamcore::StreamRepository* streams,
                                          core::streamcore::StreamTypeRepository const* types)
{
    // A second heap would overwrite m_ctx and leak the first one.
    if (m_ctx != nullptr) {
        throw std::logic_error("The script context is initialised already.");
    }
    m_ctx = duk_create_heap(nullptr, nullptr, nullptr, m_state.get(), nullptr);
    if (m_ctx == nullptr) {
        throw std::runtime_error("Could not create a script heap.");
    }
    {
        // cancelExecution may read the key from another thread, so it is written under the same
        // mutex. The address is unique among live heaps, which keeps parallel runs apart.
        Poco::Mutex::ScopedLock lock(JSHelper::mutex());
        m_state->cancellationKey = std::to_string(reinterpret_cast<std::uintptr_t>(m_ctx));
    }

    // Script code cannot reach the stash. It holds bare pointers, so the repositories and the
    // logger must outlive the heap.
    duk_push_global_stash(m_ctx);
    duk_push_lstring(m_ctx, clientId.data(), clientId.size());
    duk_put_prop_string(m_ctx, -2, stash::CLIENT_ID);
    putPointer(m_ctx, stash::STREAM_REPOSITORY, streams);
    putPointer(m_ctx, stash::TYPE_REPOSITORY, const_cast<core::streamcore::StreamTypeRepository*>(types));
    putPointer(m_ctx, stash::LOGGER, &m_logger);
    putPointer(m_ctx, stash::CALLER_ID, &m_callerId);
    duk_pop(m_ctx);

    defineGlobals(m_ctx);
    defineConstructors(m_ctx);
}

void DuktapeJSEngine::executeScript(std::string const& script)
{
    try {
        if (m_ctx == nullptr) {
            throw std::logic_error("The script context is not initialised.");
        }
        // Success leaves the result on the stack and failure leaves the error, so one pop serves
        // both. duk_safe_to_string yields a text even when the error's own conversion throws.
        if (duk_peval_string(m_ctx, script.c_str()) != 0) {
            std::string const reason = duk_safe_to_string(m_ctx, -1);
            m_logger.error(FAILURE_PREFIX + reason);
        }
        duk_pop(m_ctx);
    } catch (std::exception const& e) {
        m_logger.error(FAILURE_PREFIX + e.what());
    } catch (...) {
        // The run's boundary: nothing may leave it, and the reason is logged.
        m_logger.error("Script execution failed. Reason is unknown.");
    }
}

void DuktapeJSEngine::cancelExecution()
{
    std::string key;
    {
        Poco::Mutex::ScopedLock lock(JSHelper::mutex());
        key = m_state->cancellationKey;
    }
    // The list ends a script inside Sleep and answers CancellationRequested; the flag stops one
    // that is busy computing. The key was copied so that the mutex is not held across these calls.
    JSHelper::cancelExecution(key);
    m_state->cancelled.store(true, std::memory_order_relaxed);
}

void DuktapeJSEngine::addSample(core::streamcore::Sample const* sample, std::string const& streamName)
{
    if (m_ctx == nullptr || sample == nullptr) {
        return;
    }
    JSHelper::addSample(m_ctx, *sample, streamName);
}

} // namespace arvolt
