#pragma once

#include "AzureCloudOptions.h"

#include <arvolt/httpclient/ExchangeCanceller.h>
#include <arvolt/httpclient/HTTPResponse.h>

#include <string>

namespace arvolt {

// Registers the device at the device provisioning service and looks its registration up, over TLS with
// the device's own certificate and key.
class DeviceRegistrationHandler
{
public:
    // The canceller, when given, ends a request in flight from another thread.
    void init(AzureCloudOptions const& options, std::string const& registrationId,
              ExchangeCanceller* canceller = nullptr);

    // POST to "/<idScope>/registrations/<registrationId>".
    HTTPResponse registrationStatus() const;
    // PUT to "/<idScope>/registrations/<registrationId>/register/".
    HTTPResponse registerDevice() const;
    // One request to the service's endpoint (port 443 unless it names one), with "api-version" added;
    // an answer beyond maxEnrolmentAnswerBytes fails.
    HTTPResponse executeRequest(std::string const& path, std::string const& body,
                                std::string const& method) const;
    // {"registrationId": <registrationId>}
    std::string frameRegistrationId() const;

private:
    std::string registrationPath() const;

    AzureCloudOptions options_;
    std::string registrationId_;
    ExchangeCanceller* canceller_ = nullptr;
};

} // namespace arvolt
