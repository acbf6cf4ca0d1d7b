#pragma once

#include "Converter.h"

#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceForward.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace arvolt {
class SampleDataCacheAV;
} // namespace arvolt

namespace parcelwire {

// Packs the samples of its input streams into Parcelwire packages written into its output stream.
class Serializer : public Converter
{
public:
    struct Input
    {
        std::string key;
        std::string stream;
        std::string rule;
    };

    Serializer(arvolt::core::serialization::INode const& node, arvolt::ServiceArgs const& args);
    // Sends what is still cached, then ends the subscriptions.
    ~Serializer() override;

    void serialize(arvolt::core::serialization::INode& node) const override;
    // The package callback of the cache, on the pushing thread.
    void onData();

private:
    std::string outputStreamName_;
    std::string endpointId_;
    std::vector<Input> inputs_;
    std::unique_ptr<arvolt::SampleDataCacheAV> cache_;
    arvolt::IStream* outputStream_ = nullptr;
    std::map<std::string, std::string> triggers_;
};

} // namespace parcelwire
