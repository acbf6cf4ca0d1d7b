#pragma once

#include "ConnectOptions.h"

#include <arvolt/service/ServiceForward.h>

namespace arvolt {

namespace tunnelagent {

// Reads the tunnel service's node once into its two option records.
class Configuration
{
public:
    explicit Configuration(Poco::Logger& logger);

    void parse(core::serialization::INode const& serviceNode);
    void parseConfigOptions(core::serialization::INode const& serviceNode);
    void parseConnectOptions(core::serialization::INode const& serviceNode);
    void parseSecurityContext(core::serialization::NodeRef const& optionsNode);

    ConfigOptions const& getConfigOptions() const;
    ConnectOptions const& getConnectOptions() const;

private:
    Poco::Logger& logger_;
    ConfigOptions configOptions_;
    ConnectOptions connectOptions_;
};

} // namespace tunnelagent
} // namespace arvolt
