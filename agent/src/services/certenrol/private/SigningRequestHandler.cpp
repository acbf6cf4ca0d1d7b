/*
 * Builds one HTTP POST out of the stored options and the current signing request and returns
 * whatever the endpoint answers. init() has to come first, then setCSRData() for each new key,
 * because the post sends the request text held in the options at that moment. The security class
 * decides about TLS and credentials, and client and context are made anew for each post, so
 * certificate files are read again every time.
 */
#include "SigningRequestHandler.h"

#include "AnswerLimit.h"
#include "CompactJson.h"

#include <arvolt/httpclient/HTTPClient.h>
#include <arvolt/httpclient/SSLBuilder.h>

#include <Poco/Net/Context.h>
#include <Poco/String.h>
#include <Poco/URI.h>

namespace arvolt {

void SigningRequestHandler::init(SigningRequestOptions const& options, ExchangeCanceller* canceller)
{
    options_ = options;
    canceller_ = canceller;
}

void SigningRequestHandler::setCSRData(std::string const& csrData)
{
    // Replaces the request of an earlier key, so a retry never sends a stale one.
    options_.csrData = csrData;
}

HTTPResponse SigningRequestHandler::postSigningRequest() const
{
    HTTPRequest request{options_.uri, compactJsonObject("CSR", options_.csrData), "application/json", "", ""};
    Poco::URI const uri(options_.uri);
    SecurityContextOptions const& security = options_.securityContext;
    Poco::AutoPtr<Poco::Net::Context> context;
    if (security.securityClass == "ClientSideCertificate") {
        context = SSLBuilder(security.privateKeyPath, security.certificatePath,
                             security.certificationAuthorityPath, security.privateKeyPassword)
                      .getClientSSLContext(Poco::Net::Context::VERIFY_STRICT);
    } else if (security.securityClass == "BasicAuth") {
        // The user name and password travel inside the request, so the TLS context needs a CA but
        // no certificate of the device.
        request.userName = security.username;
        request.password = security.password;
        context = SSLBuilder("", "", security.certificationAuthorityPath, "")
                      .getClientSSLContext(Poco::Net::Context::VERIFY_STRICT);
    } else if (Poco::icompare(uri.getScheme(), "https") == 0) {
        // No context configured: an https endpoint still gets TLS, checked against the system's store.
        SSLBuilder builder;
        builder.loadDefaultCAs(true);
        context = builder.getClientSSLContext(Poco::Net::Context::VERIFY_STRICT);
    }
    // A context still null at this point means a plain connection. The port comes from the URI or,
    // when it names none, from its scheme, such as 443 for https.
    HTTPClient client(uri.getHost(), uri.getPort(), context, canceller_);
    client.setResponseLimit(maxEnrolmentAnswerBytes);
    return client.post(request);
}

} // namespace arvolt
