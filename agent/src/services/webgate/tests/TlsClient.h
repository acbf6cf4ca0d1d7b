#pragma once

#include "WebGateFixture.h"

#include <arvolt/testsupport/TestCertificates.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>

namespace webgatetest {

enum class ClientCertificate { None, Known, Stranger };

// A client context that verifies the server by the test authority and the address it dials, showing
// the chosen client certificate.
inline Poco::Net::Context::Ptr clientContext(arvolt::testsupport::TestCertificates const& certificates,
                                             ClientCertificate certificate)
{
    std::string key;
    std::string chain;
    if (certificate == ClientCertificate::Known) {
        key = certificates.clientKey();
        chain = certificates.clientCertificate();
    } else if (certificate == ClientCertificate::Stranger) {
        key = certificates.strangerKey();
        chain = certificates.strangerCertificate();
    }
    return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, key, chain, certificates.caFile(),
                                  Poco::Net::Context::VERIFY_RELAXED, 9, false, "ALL:!aNULL:!eNULL");
}

// A GET over TLS with the client context above.
inline Answer callTls(arvolt::testsupport::TestCertificates const& certificates, std::string const& host,
                      std::uint16_t port, std::string const& uri, ClientCertificate certificate)
{
    Poco::Net::HTTPSClientSession session(host, port, clientContext(certificates, certificate));
    session.setTimeout(Poco::Timespan(60, 0));
    return call(session, "GET", uri);
}

// The SSLOptions element of a server with the test certificates.
inline std::string tlsSettings(arvolt::testsupport::TestCertificates const& certificates,
                               std::string const& mode, bool authority)
{
    std::string text = "<SSLOptions Enable=\"true\"><CertificateFile>" + certificates.serverCertificate() +
                       "</CertificateFile><PrivateKeyFile>" + certificates.serverKey() + "</PrivateKeyFile>";
    if (authority) {
        text += "<CALocation>" + certificates.caFile() + "</CALocation>";
    }
    if (!mode.empty()) {
        text += "<VerificationMode>" + mode + "</VerificationMode>";
    }
    return text + "</SSLOptions>";
}

} // namespace webgatetest
