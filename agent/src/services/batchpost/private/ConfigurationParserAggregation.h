#pragma once

#include "AggregationConfigOptions.h"
#include "AggregationResource.h"

#include <arvolt/service/ServiceForward.h>

#include <vector>

namespace arvolt {

// Reads the configuration node of a BatchPost service: "ConfigData" (with "PackageTrigger") into the
// options, "Resources" into the resource list. Every failure ends the parse at once.
class ConfigurationParserAggregation
{
public:
    explicit ConfigurationParserAggregation(Poco::Logger& logger);

    void parseConfiguration(core::serialization::INode const& node,
                            core::streamcore::StreamRepository const* streams);
    // "ClientVersion" needs the agent's "ClientInfo" stream, which must hold a sample.
    void parseBasicConfigOptions(core::serialization::INode const& node,
                                 core::streamcore::StreamRepository const* streams);
    void parseResources(core::serialization::INode const& node);
    void parsePackageTriggerInfo(core::serialization::NodeRef const& configData);

    AggregationConfigOptions const& options() const { return options_; }
    std::vector<AggregationResource> const& resources() const { return resources_; }

private:
    Poco::Logger& logger_;
    AggregationConfigOptions options_;
    std::vector<AggregationResource> resources_;
};

} // namespace arvolt
