#pragma once

#include "Converter.h"

#include <arvolt/packager/Records.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceForward.h>

#include <Poco/UUID.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {
class StreamSubscription;
class StreamTypeCollection;
} // namespace streamcore
} // namespace core
} // namespace arvolt

namespace parcelwire {

// Unpacks the packages of its input stream into local streams.
class Deserializer : public Converter
{
public:
    Deserializer(arvolt::core::serialization::INode const& node, arvolt::ServiceArgs const& args);
    ~Deserializer() override;

    void serialize(arvolt::core::serialization::INode& node) const override;
    void onSample(arvolt::core::streamcore::SubscriptionArgs& args);

    arvolt::IStream* getStream(arvolt::SampleDataShapeHelper const& shapes,
                               arvolt::SampleDataHelper const& sample);
    arvolt::IStream* getStreamStrict(arvolt::SampleDataShapeHelper const& shapes,
                                     arvolt::SampleDataHelper const& sample);
    arvolt::IStream* getStreamRelatedType(arvolt::SampleDataShapeHelper const& shapes,
                                          arvolt::SampleDataHelper const& sample);

private:
    void unpack(char const* data, std::size_t size);
    // The agent's own streams are never a package's target: its client information and everything
    // in or below the group named by its identity.
    bool isBuiltIn(std::string const& path) const;
    void warn(std::string const& text) const;
    // The local collection of the sample's record type when the sample's stream exists (set into
    // `stream`); null otherwise.
    arvolt::core::streamcore::StreamTypeCollection* localTypes(arvolt::SampleDataShapeHelper const& shapes,
                                                               arvolt::SampleDataHelper const& sample,
                                                               arvolt::IStream*& stream);

    Poco::Logger& logger_;
    arvolt::core::streamcore::StreamTypeRepository& types_;
    arvolt::core::streamcore::StreamRepository& streams_;
    std::string componentName_;
    std::string inputStreamName_;
    std::string mappingOutputStream_;
    std::string methodText_;
    int mode_ = 1;
    char foreignGroupSeparator_;
    bool separatorConfigured_ = false;
    bool filtersConfigured_ = false;
    std::vector<std::array<std::uint8_t, 16>> dropList_;
    std::vector<std::string> dropTexts_;
    std::unique_ptr<arvolt::core::streamcore::StreamSubscription> subscription_;
    arvolt::IStream* inputStream_ = nullptr;
};

} // namespace parcelwire
