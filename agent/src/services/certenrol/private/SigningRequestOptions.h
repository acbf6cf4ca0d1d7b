#pragma once

#include "SecurityContextOptions.h"

#include <arvolt/certkit/CertificateConfig.h>

#include <string>

namespace arvolt {

// The certificate signing endpoint and the subject of the device's request.
struct SigningRequestOptions
{
    std::string uri;
    // PEM text of the request to send; set by the provisioning task, never read from configuration.
    std::string csrData;
    utils::CertificateConfig certificateConfig;
    SecurityContextOptions securityContext;
};

} // namespace arvolt
