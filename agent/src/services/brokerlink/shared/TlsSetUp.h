#pragma once

#include <MQTTClient.h>

#include <Poco/Logger.h>

#include <string>

namespace arvolt {

// Fills the client library's SSL options from the connection's files and flags. The texts stay
// owned by the caller and must outlive the options. With the server check on, the host name is
// checked too.
void setUpTls(MQTTClient_SSLOptions& ssl, std::string const& trustStore, std::string const& keyStore,
              std::string const& privateKey, std::string const& privateKeyPassword,
              std::string const& enabledCipherSuites, bool checkServer, int sslVersion);

// Any connect options with the connectors' field names.
template <class Options> void setUpTls(MQTTClient_SSLOptions& ssl, Options const& options)
{
    setUpTls(ssl, options.SSLTrustStore, options.SSLKeyStore, options.SSLPrivateKey,
             options.SSLPrivateKeyPassword, options.SSLEnabledCipherSuites, options.SSLEnableServerCertAuth,
             options.sslVersion);
}

bool isSecureURI(std::string const& uri);

// A warning when a TLS connection is made without checking the broker's certificate.
void warnWhenServerUnchecked(Poco::Logger& logger, std::string const& clientId, std::string const& uri,
                             bool checkServer);

} // namespace arvolt
