#pragma once

#include <arvolt/service/ServiceForward.h>

#include <duktape.h>

#include <Poco/HashSet.h>
#include <Poco/Mutex.h>

#include <cstdint>
#include <string>

namespace arvolt {

class CallerId;

// The native side of the script interface. The script-callable functions follow Duktape's calling
// convention; errors reach the script as Duktape errors, which unwind as C++ exceptions.
class JSHelper
{
public:
    using Sample = core::streamcore::Sample;

    // Globals.
    static duk_ret_t sleep(duk_context* ctx);
    static duk_ret_t log(duk_context* ctx);
    static duk_ret_t cancellationRequested(duk_context* ctx);
    static duk_ret_t print(duk_context* ctx);
    static duk_ret_t alert(duk_context* ctx);

    // StreamAccessor.
    static duk_ret_t stream_ctor(duk_context* ctx);
    static duk_ret_t stream_dtor(duk_context* ctx);
    static duk_ret_t toString(duk_context* ctx);
    static duk_ret_t getSize(duk_context* ctx);
    static duk_ret_t pushNew(duk_context* ctx);
    static duk_ret_t getLatest(duk_context* ctx);

    // RepoAccessor.
    static duk_ret_t repoAccessor_ctor(duk_context* ctx);
    static duk_ret_t getRepo_dtor(duk_context* ctx);
    static duk_ret_t repoAccessor_GetStream(duk_context* ctx);
    static duk_ret_t repoAccessor_GetHistoryStream(duk_context* ctx);

    // NoticeSample.
    static duk_ret_t noticeSample_ctor(duk_context* ctx);
    static duk_ret_t noticeSample_dtor(duk_context* ctx);
    static duk_ret_t noticeSample_GetStreamName(duk_context* ctx);
    static duk_ret_t noticeSample_GetSampleRef(duk_context* ctx);
    static duk_ret_t noticeSample_GetKey(duk_context* ctx);

    // Helpers.
    static IStream* getIStream(duk_context* ctx); // of `this`; null when it has none
    static core::streamcore::StreamRepository* getInstanceRepository(duk_context* ctx);
    static Poco::Logger* getLogger(duk_context* ctx);
    static CallerId* getCallerId(duk_context* ctx);
    static bool tryGetEntryId(Sample const& sample, std::string const& name, std::uint16_t& id);
    // The value on top of the stack into one element (or, for strings and arrays, the entry).
    static void setSampleEntryValue(duk_context* ctx, Sample& sample, std::uint16_t entry, unsigned index,
                                    bool allowArray);
    static void setSampleEntryNumberValue(duk_context* ctx, Sample& sample, std::uint16_t entry,
                                          unsigned index);
    static void setSampleEntryArrayValue(duk_context* ctx, Sample& sample, std::uint16_t entry);
    // One property named after the entry on the object at targetIndex.
    static void setJSSampleEntryValue(duk_context* ctx, duk_idx_t targetIndex, Sample const& sample,
                                      std::uint16_t entry);
    // The triggering sample into the heap stash.
    static void addSample(duk_hthread* ctx, Sample const& sample, std::string const& streamName);
    static void printStackContent(duk_context* ctx);

    // The process-wide cancellation list.
    static void cancelExecution(std::string const& key);
    static void removeFromCancelList(std::string const& key);
    static bool isCancelled(std::string const& key);

    // Guards the cancellation list and the runs' keys. A function, not a data member: a test
    // program may hold this library twice, linked and loaded from the bundle.
    static Poco::Mutex& mutex();

private:
    static Poco::HashSet<std::string>& cancelList();
};

} // namespace arvolt
