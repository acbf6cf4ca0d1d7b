#pragma once

#include "AzureCloudOptions.h"
#include "SigningRequestOptions.h"

#include <cstdint>

namespace arvolt {

struct DeviceProvisioningOptions
{
    // Milliseconds between failed provisioning attempts.
    std::int32_t retryInterval = 0;
    SigningRequestOptions signingRequestOptions;
    AzureCloudOptions cloudOptions;
};

} // namespace arvolt
