/*
 * Lets scripts look up streams, read and publish samples, and read the sample that addSample left
 * in the heap stash. A repository lookup passes the found stream's address to the script's
 * StreamAccessor constructor; stream_ctor stores such a pointer on the new object, and the stream
 * methods fetch it back from this on every call. These pointers are borrowed and the finalizers
 * free nothing, so a stream must outlive the script objects that refer to it. A std::exception
 * caught around a lookup, read or publish becomes a script error, except in getLatest, which
 * answers null.
 */
#include "JSError.h"
#include "JSHelper.h"
#include "StashKeys.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>

#include <utilh/getWhat.h>

#include <cctype>
#include <cstdint>
#include <exception>
#include <string>

namespace arvolt {

namespace {

std::string const NO_STREAM = "Stream does not exist";
std::string const NO_REPOSITORY = "StreamRepository does not exist";

// Either yields a stream or ends the script call. throwScriptError must not return, because the
// pointer is dereferenced right after the check.
IStream& requireStream(duk_context* ctx)
{
    IStream* stream = JSHelper::getIStream(ctx);
    if (stream == nullptr) {
        throwScriptError(ctx, DUK_ERR_EVAL_ERROR, NO_STREAM);
    }
    return *stream;
}

// The missing-stream check runs first, so a script can tell an object without a stream from a
// stream that keeps no history.
HistoryStream& requireHistoryStream(duk_context* ctx)
{
    auto* history = dynamic_cast<HistoryStream*>(&requireStream(ctx));
    if (history == nullptr) {
        throwScriptError(ctx, DUK_ERR_EVAL_ERROR, "Stream is not a history stream");
    }
    return *history;
}

// A new StreamAccessor object for the stream on top of the stack.
duk_ret_t newAccessor(duk_context* ctx, IStream& stream)
{
    // duk_new takes the constructor and its one argument off the stack and leaves the new object,
    // which becomes the return value. It is not a protected call, so an error in the constructor
    // passes on to the calling script.
    duk_get_global_string(ctx, "StreamAccessor");
    duk_push_pointer(ctx, &stream);
    duk_new(ctx, 1);
    return 1;
}

// Shared body of both repository lookups: the callable picks the repository call, and this
// function does the argument check, the error conversion and the wrapping.
template <class Lookup> duk_ret_t getStream(duk_context* ctx, Lookup lookup)
{
    std::string const path = duk_require_string(ctx, 0);
    core::streamcore::StreamRepository* repository = JSHelper::getInstanceRepository(ctx);
    if (repository == nullptr) {
        throwScriptError(ctx, DUK_ERR_EVAL_ERROR, NO_REPOSITORY);
    }
    IStream* stream = nullptr;
    std::string failure;
    // The address of a returned reference is not null, so stream stays null exactly when the
    // lookup threw, and failure then holds the text. The script error is raised only after the
    // handler has ended.
    try {
        stream = &lookup(*repository, path);
    } catch (std::exception const& e) {
        failure = utilh::getWhat(e);
    }
    if (stream == nullptr) {
        throwScriptError(ctx, DUK_ERR_EVAL_ERROR, failure);
    }
    return newAccessor(ctx, *stream);
}

// The latest sample, or false with the stack unchanged.
bool tryLatest(HistoryStream& stream, core::streamcore::Sample& latest)
{
    try {
        // If getLatest throws, the assignment is not reached and the caller's sample stays as it
        // was.
        latest = stream.getLatest();
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

// Gives the object on top of the stack the finalizer: a one-argument native function.
void setFinalizer(duk_context* ctx, duk_c_function finalizer)
{
    // Pushing the function moves the object from -1 to -2. duk_set_finalizer pops the function
    // again, so the object is back on top for the caller.
    duk_push_c_function(ctx, finalizer, 1);
    duk_set_finalizer(ctx, -2);
}

} // namespace

// Gives null when this is not an object, or when the property is absent or holds something other
// than a pointer. Both pushed values are popped on each path, so argument indices and the caller's
// stack stay unchanged.
IStream* JSHelper::getIStream(duk_context* ctx)
{
    duk_push_this(ctx);
    IStream* stream = nullptr;
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, stash::ACCESSOR_STREAM);
        if (duk_is_pointer(ctx, -1)) {
            stream = static_cast<IStream*>(duk_get_pointer(ctx, -1));
        }
        duk_pop(ctx);
    }
    duk_pop(ctx);
    return stream;
}

// Expects the stream's address as a pointer value; any other argument type raises a script error.
// Returning 0 from a constructor call makes the new this object the result.
duk_ret_t JSHelper::stream_ctor(duk_context* ctx)
{
    void* stream = duk_require_pointer(ctx, 0);
    duk_push_this(ctx);
    duk_push_pointer(ctx, stream);
    duk_put_prop_string(ctx, -2, stash::ACCESSOR_STREAM);
    setFinalizer(ctx, stream_dtor);
    return 0;
}

duk_ret_t JSHelper::stream_dtor(duk_context*)
{
    return 0;
}

// The text is the address of the stream's type object as a decimal number, so two streams sharing
// one type object give the same text.
duk_ret_t JSHelper::toString(duk_context* ctx)
{
    IStream& stream = requireStream(ctx);
    std::string const handle = std::to_string(reinterpret_cast<std::intptr_t>(stream.streamType()));
    duk_push_lstring(ctx, handle.data(), handle.size());
    return 1;
}

duk_ret_t JSHelper::getSize(duk_context* ctx)
{
    // The argument is coerced, so the number 5 asks for the entry named "5".
    std::string const name = duk_to_string(ctx, 0);
    HistoryStream& stream = requireHistoryStream(ctx);
    unsigned size = 0;
    // A separate flag marks failure because 0 is a possible size and an exception's text may be
    // empty.
    bool failed = false;
    std::string failure;
    try {
        Sample const latest = stream.getLatest();
        size = latest.GetSize(latest.EntryId(name));
    } catch (std::exception const& e) {
        failed = true;
        failure = utilh::getWhat(e);
    }
    if (failed) {
        throwScriptError(ctx, DUK_ERR_EVAL_ERROR, failure);
    }
    duk_push_uint(ctx, size);
    return 1;
}

// Builds a sample from the object's own properties and publishes it only after all of them were
// handled, so a name that the type rejects with an exception publishes nothing. A value whose kind
// does not fit its entry is skipped by setSampleEntryValue without an error.
duk_ret_t JSHelper::pushNew(duk_context* ctx)
{
    duk_require_object(ctx, 0);
    IStream& stream = requireStream(ctx);
    Sample sample(stream.streamType());
    duk_enum(ctx, 0, DUK_ENUM_OWN_PROPERTIES_ONLY);
    // Each step pushes the key at -2 and the value at -1, where setSampleEntryValue expects it.
    // Both must be popped before the next step, so that the enumerator is on top again.
    while (duk_next(ctx, -1, 1)) {
        std::string const name = duk_to_string(ctx, -2);
        std::uint16_t entry = 0;
        bool failed = false;
        std::string failure;
        try {
            entry = stream.streamType()->EntryId(name);
        } catch (std::exception const& e) {
            failed = true;
            failure = utilh::getWhat(e);
        }
        if (failed) {
            throwScriptError(ctx, DUK_ERR_EVAL_ERROR, failure);
        }
        setSampleEntryValue(ctx, sample, entry, 0, true);
        duk_pop_2(ctx);
    }
    duk_pop(ctx);

    bool failed = false;
    std::string failure;
    try {
        stream.pushNew(sample, *getCallerId(ctx));
    } catch (std::exception const& e) {
        failed = true;
        failure = utilh::getWhat(e);
    }
    if (failed) {
        throwScriptError(ctx, DUK_ERR_EVAL_ERROR, failure);
    }
    return 0;
}

// A stream without history and a failed read both give null rather than an error, so a script can
// test the result. Otherwise the result is a new object with one property per entry.
duk_ret_t JSHelper::getLatest(duk_context* ctx)
{
    IStream& stream = requireStream(ctx);
    auto* history = dynamic_cast<HistoryStream*>(&stream);
    Sample latest(stream.streamType());
    if (history == nullptr || !tryLatest(*history, latest)) {
        duk_push_null(ctx);
        return 1;
    }
    duk_idx_t const target = duk_push_object(ctx);
    for (std::uint16_t entry = 0; entry < latest.GetStreamType()->GetNumEntries(); ++entry) {
        setJSSampleEntryValue(ctx, target, latest, entry);
    }
    return 1;
}

duk_ret_t JSHelper::repoAccessor_ctor(duk_context* ctx)
{
    std::string type = duk_require_string(ctx, 0);
    for (char& c : type) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF. "Global" and "GLOBAL" both pass the check below.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (type != "global") {
        throwScriptError(ctx, DUK_ERR_SYNTAX_ERROR, "Expected repoType: global \n Actual repoType: " + type);
    }
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, stash::STREAM_REPOSITORY);
    // duk_get_pointer gives null for a missing property as well as for a value that is no pointer,
    // so one check covers both.
    void* repository = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    if (repository == nullptr) {
        throwScriptError(ctx, DUK_ERR_EVAL_ERROR, NO_REPOSITORY);
    }
    duk_push_pointer(ctx, repository);
    // With the looked-up value popped, the stash is at -2 below the new pointer. The property
    // therefore lands in the global stash, and the object itself receives only its finalizer.
    duk_put_prop_string(ctx, -2, stash::ACCESSOR_REPOSITORY);
    duk_pop(ctx);

    duk_push_this(ctx);
    setFinalizer(ctx, getRepo_dtor);
    return 0;
}

duk_ret_t JSHelper::getRepo_dtor(duk_context*)
{
    return 0;
}

duk_ret_t JSHelper::repoAccessor_GetStream(duk_context* ctx)
{
    return getStream(ctx,
                     [](core::streamcore::StreamRepository& repository, std::string const& path) -> IStream& {
                         return repository.get(path);
                     });
}

duk_ret_t JSHelper::repoAccessor_GetHistoryStream(duk_context* ctx)
{
    return getStream(ctx,
                     [](core::streamcore::StreamRepository& repository, std::string const& path) -> IStream& {
                         return repository.get<HistoryStream>(path);
                     });
}

duk_ret_t JSHelper::noticeSample_ctor(duk_context* ctx)
{
    duk_push_this(ctx);
    setFinalizer(ctx, noticeSample_dtor);
    return 0;
}

duk_ret_t JSHelper::noticeSample_dtor(duk_context*)
{
    return 0;
}

// Gives undefined when no sample has been stored yet. The stash stays below the result, which is
// harmless because only the top value is returned.
duk_ret_t JSHelper::noticeSample_GetStreamName(duk_context* ctx)
{
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, stash::SAMPLE_STREAM_NAME);
    return 1;
}

// Returns the stash object itself, not a copy: what a script writes to it stays in the stash, and
// a later addSample shows through a reference the script kept.
duk_ret_t JSHelper::noticeSample_GetSampleRef(duk_context* ctx)
{
    duk_push_heap_stash(ctx);
    return 1;
}

// Reads one stash property by name, for example "TimeStamp" for the time in milliseconds. An
// unknown key gives undefined.
duk_ret_t JSHelper::noticeSample_GetKey(duk_context* ctx)
{
    std::string const key = duk_to_string(ctx, 0);
    duk_push_heap_stash(ctx);
    duk_get_prop_lstring(ctx, -1, key.data(), key.size());
    return 1;
}

} // namespace arvolt
