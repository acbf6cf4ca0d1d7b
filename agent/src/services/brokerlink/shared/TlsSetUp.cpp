/*
 * Maps the connectors' TLS settings onto the client library's options and warns when a TLS
 * connection goes unchecked.
 */
#include "TlsSetUp.h"

namespace arvolt {

namespace {

char const* textOrNull(std::string const& text)
{
    // Hands out the string's own buffer, so the pointer holds only while the string lives
    // unchanged.
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

void setUpTls(MQTTClient_SSLOptions& ssl, std::string const& trustStore, std::string const& keyStore,
              std::string const& privateKey, std::string const& privateKeyPassword,
              std::string const& enabledCipherSuites, bool checkServer, int sslVersion)
{
    // Fields not set below keep the library's defaults, whatever the structure held before.
    ssl = MQTTClient_SSLOptions_initializer;
    // The host name check needs version 2 of the structure.
    ssl.struct_version = 2;
    ssl.trustStore = textOrNull(trustStore);
    ssl.keyStore = textOrNull(keyStore);
    ssl.privateKey = textOrNull(privateKey);
    ssl.privateKeyPassword = textOrNull(privateKeyPassword);
    ssl.enabledCipherSuites = textOrNull(enabledCipherSuites);
    ssl.enableServerCertAuth = checkServer ? 1 : 0;
    ssl.verify = checkServer ? 1 : 0;
    ssl.sslVersion = sslVersion;
}

bool isSecureURI(std::string const& uri)
{
    // At most six characters are compared, so a shorter text is simply unequal and needs no length
    // check.
    return uri.compare(0, 6, "ssl://") == 0;
}

void warnWhenServerUnchecked(Poco::Logger& logger, std::string const& clientId, std::string const& uri,
                             bool checkServer)
{
    if (isSecureURI(uri) && !checkServer && logger.warning()) {
        logger.warning("MQTT client \"" + clientId +
                       "\" does not check the broker's certificate: SSLEnableServerCertAuth is off.");
    }
}

} // namespace arvolt
