#pragma once

#include "SecurityContextOptions.h"

#include <string>

namespace arvolt {

// The device provisioning service. The security context's certificate and key paths are also where the
// device's own certificate and key are stored.
struct AzureCloudOptions
{
    // Host, with an optional port.
    std::string globalDeviceEndPoint;
    std::string idScope;
    // Set by the provisioning task, never read from configuration.
    std::string apiVersion;
    SecurityContextOptions securityContext;
};

} // namespace arvolt
