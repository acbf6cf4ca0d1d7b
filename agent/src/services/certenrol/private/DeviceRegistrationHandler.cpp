/*
 * Talks to the device provisioning service over HTTPS: registerDevice sends a PUT to start a
 * registration and registrationStatus a POST to ask about it. Both send the same JSON body and go
 * through executeRequest, which builds the address, the TLS context and a new client for each
 * call. init must run first, since it supplies the options and the id that every request uses.
 */
#include "DeviceRegistrationHandler.h"

#include "AnswerLimit.h"
#include "CompactJson.h"

#include <arvolt/httpclient/HTTPClient.h>
#include <arvolt/httpclient/SSLBuilder.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/URI.h>

namespace arvolt {

void DeviceRegistrationHandler::init(AzureCloudOptions const& options, std::string const& registrationId,
                                     ExchangeCanceller* canceller)
{
    options_ = options;
    registrationId_ = registrationId;
    // Only the pointer is kept, so the canceller has to outlive the requests made through this
    // handler.
    canceller_ = canceller;
}

std::string DeviceRegistrationHandler::registrationPath() const
{
    // With the scope "scope1" and the id "dev7" this gives "/scope1/registrations/dev7".
    return "/" + options_.idScope + "/registrations/" + registrationId_;
}

HTTPResponse DeviceRegistrationHandler::registrationStatus() const
{
    return executeRequest(registrationPath(), frameRegistrationId(), Poco::Net::HTTPRequest::HTTP_POST);
}

HTTPResponse DeviceRegistrationHandler::registerDevice() const
{
    return executeRequest(registrationPath() + "/register/", frameRegistrationId(),
                          Poco::Net::HTTPRequest::HTTP_PUT);
}

HTTPResponse DeviceRegistrationHandler::executeRequest(std::string const& path, std::string const& body,
                                                       std::string const& method) const
{
    Poco::URI uri;
    uri.setScheme("https");
    // Splits the configured end point: "host:8443" gives port 8443, while a bare host gives 443,
    // the default of the https scheme set before.
    uri.setAuthority(options_.globalDeviceEndPoint);
    uri.setPath("/");
    uri.setPath(path);
    uri.addQueryParameter("api-version", options_.apiVersion);

    SecurityContextOptions const& security = options_.securityContext;
    SSLBuilder const builder(security.privateKeyPath, security.certificatePath,
                             security.certificationAuthorityPath, security.privateKeyPassword);
    HTTPClient client(uri.getHost(), uri.getPort(),
                      builder.getClientSSLContext(Poco::Net::Context::VERIFY_STRICT), canceller_);
    // Set before sending, so that the limit already holds while the answer is read.
    client.setResponseLimit(maxEnrolmentAnswerBytes);
    return client.sendRequest({uri.getPathAndQuery(), body, "application/json", "", ""}, method);
}

std::string DeviceRegistrationHandler::frameRegistrationId() const
{
    return compactJsonObject("registrationId", registrationId_);
}

} // namespace arvolt
