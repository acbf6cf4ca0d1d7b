#pragma once

#include "AzureCloudOptions.h"

#include <arvolt/httpclient/HTTPResponse.h>

#include <string>

namespace arvolt {

// Registers the device at the device provisioning service and looks its registration up, over TLS with
// the device's own certificate and key.
class DeviceRegistrationHandler
{
public:
    void init(AzureCloudOptions const& options, std::string const& registrationId);

    // POST to "/<idScope>/registrations/<registrationId>".
    HTTPResponse registrationStatus() const;
    // PUT to "/<idScope>/registrations/<registrationId>/register/".
    HTTPResponse registerDevice() const;
    // One request to the service's endpoint (port 443 unless it names one), with "api-version" added.
    HTTPResponse executeRequest(std::string const& path, std::string const& body,
                                std::string const& method) const;
    // {"registrationId": <registrationId>}
    std::string frameRegistrationId() const;

private:
    std::string registrationPath() const;

    AzureCloudOptions options_;
    std::string registrationId_;
};

} // namespace arvolt
