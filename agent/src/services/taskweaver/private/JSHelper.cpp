/*
 * Implements the script's global functions, the lookups in the heap's stash and the process-wide
 * cancellation list. A script function finds its run through the heap's user data and looks up
 * that run's key in the list, which other threads fill through cancelExecution. Sleep and
 * CancellationRequested both depend on this path.
 */
#include "JSHelper.h"

#include "ScriptRunState.h"
#include "StashKeys.h"

#include <Poco/Clock.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace arvolt {

namespace {

// A sleeping script looks at the cancellation list this often.
constexpr long SLEEP_SLICE_MS = 50;

ScriptRunState const* runState(duk_context* ctx)
{
    // Duktape hands the heap's user data back along with its allocators; it is the run state given
    // to duk_create_heap.
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return static_cast<ScriptRunState const*>(functions.udata);
}

bool runCancelled(duk_context* ctx)
{
    ScriptRunState const* state = runState(ctx);
    return state != nullptr && JSHelper::isCancelled(state->cancellationKey);
}

// The argument in milliseconds: NaN and negative values sleep not at all, large ones are capped
// at the unsigned 32-bit range the interface promises.
Poco::Clock::ClockDiff sleepMilliseconds(double value)
{
    // NaN needs its own test because it fails every comparison and would reach the cast below.
    if (std::isnan(value) || value <= 0) {
        return 0;
    }
    // Capped before the cast, since converting a double outside the integer's range is undefined.
    // 1500.9 gives 1500, and Infinity gives 4294967295.
    return static_cast<Poco::Clock::ClockDiff>(std::min(std::trunc(value), 4294967295.0));
}

void writeArguments(duk_context* ctx, std::FILE* out)
{
    duk_idx_t const count = duk_get_top(ctx);
    // For print("a", 2) the count is 2 and the stack becomes " ", "a", 2, which duk_join turns
    // into "a 2". Without arguments the text is empty and only the newline is written.
    duk_push_string(ctx, " ");
    duk_insert(ctx, 0);
    duk_join(ctx, count);
    duk_size_t length = 0;
    char const* text = duk_get_lstring(ctx, -1, &length);
    std::fwrite(text, 1, length, out);
    std::fputc('\n', out);
    std::fflush(out);
}

} // namespace

Poco::Mutex& JSHelper::mutex()
{
    static Poco::Mutex instance;
    return instance;
}

// Does not lock; callers hold mutex() for as long as they use the list.
Poco::HashSet<std::string>& JSHelper::cancelList()
{
    static Poco::HashSet<std::string> list(64);
    return list;
}

void JSHelper::cancelExecution(std::string const& key)
{
    Poco::Mutex::ScopedLock lock(mutex());
    cancelList().insert(key);
}

void JSHelper::removeFromCancelList(std::string const& key)
{
    Poco::Mutex::ScopedLock lock(mutex());
    cancelList().erase(key);
}

bool JSHelper::isCancelled(std::string const& key)
{
    Poco::Mutex::ScopedLock lock(mutex());
    return cancelList().find(key) != cancelList().end();
}

duk_ret_t JSHelper::sleep(duk_context* ctx)
{
    // A missing argument is undefined, which converts to NaN and so returns at once.
    Poco::Clock::ClockDiff const total = sleepMilliseconds(duk_to_number(ctx, 0));
    Poco::Clock const start;
    // The rest is computed from the monotonic clock, in microseconds divided by 1000, so late
    // wake-ups do not add up. A total of 120 sleeps about 50, 50 and 20, and a cancelled run
    // leaves after the current slice.
    for (Poco::Clock::ClockDiff remaining = total; remaining > 0 && !runCancelled(ctx);
         remaining = total - start.elapsed() / 1000) {
        Poco::Thread::sleep(static_cast<long>(std::min<Poco::Clock::ClockDiff>(remaining, SLEEP_SLICE_MS)));
    }
    return 0;
}

duk_ret_t JSHelper::log(duk_context* ctx)
{
    // The require calls raise a type error instead of converting, so Log("3", "x") fails.
    duk_uint_t const priority = duk_require_uint(ctx, 0);
    std::string const text = duk_require_string(ctx, 1);
    // Checked before the cast to the enum. A negative number arrives as 0 and is refused here too.
    if (priority < Poco::Message::PRIO_FATAL || priority > Poco::Message::PRIO_TRACE) {
        duk_error(ctx, DUK_ERR_RANGE_ERROR, "Log priority must be between 1 and 8, not %lu",
                  static_cast<unsigned long>(priority));
    }
    Poco::Logger* logger = getLogger(ctx);
    if (logger != nullptr) {
        logger->log(Poco::Message("", text, static_cast<Poco::Message::Priority>(priority)));
    }
    return 0;
}

duk_ret_t JSHelper::cancellationRequested(duk_context* ctx)
{
    // Returning 1 makes the stack top the call's result; the functions returning 0 give undefined.
    duk_push_boolean(ctx, runCancelled(ctx));
    return 1;
}

duk_ret_t JSHelper::print(duk_context* ctx)
{
    writeArguments(ctx, stdout);
    return 0;
}

duk_ret_t JSHelper::alert(duk_context* ctx)
{
    writeArguments(ctx, stderr);
    return 0;
}

Poco::Logger* JSHelper::getLogger(duk_context* ctx)
{
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, stash::LOGGER);
    // Gives null when the entry is missing or no pointer, which is why log tests the result. Both
    // pushed values are popped, so the caller's stack is unchanged.
    auto* logger = static_cast<Poco::Logger*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return logger;
}

CallerId* JSHelper::getCallerId(duk_context* ctx)
{
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, stash::CALLER_ID);
    auto* callerId = static_cast<CallerId*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return callerId;
}

core::streamcore::StreamRepository* JSHelper::getInstanceRepository(duk_context* ctx)
{
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, stash::ACCESSOR_REPOSITORY);
    auto* repository = static_cast<core::streamcore::StreamRepository*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return repository;
}

void JSHelper::printStackContent(duk_context*) {}

} // namespace arvolt
