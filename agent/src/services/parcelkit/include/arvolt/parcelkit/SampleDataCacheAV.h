#pragma once

#include <arvolt/packager/SampleDataCache.h>

#include <functional>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {
class StreamRepository;
class StreamType;
} // namespace streamcore
} // namespace core

// A sample cache fed by subscriptions on local streams.
class SampleDataCacheAV : public SampleDataCache
{
public:
    explicit SampleDataCacheAV(std::function<void()> const& packageDue) : SampleDataCache(packageDue) {}

    // One type handler per type object, one stream handler per call.
    StreamHandler* addStream(std::string const& name, std::string const& rule,
                             core::streamcore::StreamType& type,
                             core::streamcore::StreamRepository* repository);
    void unsubscribe();
};

} // namespace arvolt
