#pragma once

#include "DeviceProvisioningOptions.h"

#include <arvolt/service/ServiceConfigurationParser.h>
#include <arvolt/service/ServiceForward.h>

#include <string>

namespace arvolt {

// Reads the enrolment service's node once: the service's name and type, the retry interval, the cloud
// (read first) and the signing request options. The first failure throws and ends the reading.
class ProvisioningConfigurationParser : public ServiceConfigurationParser
{
public:
    using ServiceConfigurationParser::ServiceConfigurationParser;

    void parseDeviceProvisioningOptions(core::serialization::INode const& serviceNode);

    DeviceProvisioningOptions const& configOptions() const { return options_; }

    void parseCloudOptions(core::serialization::NodeRef const& provisioning);
    void parseAzureCloudOptions(core::serialization::NodeRef const& cloud, AzureCloudOptions& options);
    void parseSigningRequestOptions(core::serialization::NodeRef const& provisioning);
    void parseCertificateConfig(core::serialization::NodeRef const& signing,
                                utils::CertificateConfig& config);
    void parseSecurityContext(core::serialization::NodeRef const& parent, SecurityContextOptions& context);

private:
    DeviceProvisioningOptions options_;
    std::string cloudName_;
};

} // namespace arvolt
