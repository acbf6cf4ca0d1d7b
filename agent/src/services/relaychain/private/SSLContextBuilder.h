#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Net/Context.h>

#include <string>

namespace arvolt {

// The relay sender's client TLS context: the collector verified against CALocation and the default
// CAs (VERIFY_RELAXED, depth 9), the sender's own certificate and key shown, the session cache on.
class SSLContextBuilder
{
public:
    SSLContextBuilder();
    SSLContextBuilder(std::string CALocation, std::string CertFilePath, std::string PrivateKeyFile,
                      std::string PassPhrase);

    // A new context on every call; a bad file or pass phrase throws the Poco exception.
    Poco::AutoPtr<Poco::Net::Context> getClientSSLContext() const;

private:
    std::string CALocation_;
    std::string CertFilePath_;
    std::string PrivateKeyFile_;
    // A secret: never logged.
    std::string PassPhrase_;
};

} // namespace arvolt
