#pragma once

#include <arvolt/packager/Interfaces.h>

#include <memory>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {
class Sample;
class StreamRepository;
class StreamSubscription;
struct SubscriptionArgs;
} // namespace streamcore
} // namespace core

class SampleDataCache;

// Feeds the samples of one local stream that its rule admits into a cache.
class StreamHandlerAV : public StreamHandler
{
public:
    // Subscribes only when told to, once it is in the cache's list.
    StreamHandlerAV(std::string const& name, std::string const& rule,
                    core::streamcore::StreamRepository* repository, SampleDataCache& cache,
                    TypeHandler& typeHandler);
    ~StreamHandlerAV() override;

    // Without a repository it never subscribes; with one the stream must exist.
    void subscribe();

    // Never fails: a stream that has gone away is no error.
    void unsubscribe();
    // Converts on the calling thread; "Unknown BaseType, can't transform SampleEntry." or "invalid data".
    void addSample(core::streamcore::Sample const& sample);
    void onLocalStreamChange(core::streamcore::SubscriptionArgs& args);

private:
    SampleDataCache& cache_;
    core::streamcore::StreamRepository* repository_;
    std::string rule_;
    std::unique_ptr<core::streamcore::StreamSubscription> subscription_;
};

} // namespace arvolt
