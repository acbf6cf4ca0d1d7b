#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Net/Context.h>

#include <string>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

// Builds client contexts of TLS 1.2 at least (1.3 where the server offers it) from configured files:
// verification depth 9, the server verified against caLocation (and the system's store only when asked), the
// client key loaded when one is named.
class SSLBuilder
{
public:
    SSLBuilder();
#if ARVOLT_SSL_BUILDER_KEY_FIRST
    SSLBuilder(std::string privateKeyFile, std::string certificateFile, std::string caLocation,
               std::string privateKeyPassPhrase);
#else
    SSLBuilder(std::string certificateFile, std::string privateKeyFile, std::string caLocation,
               std::string privateKeyPassPhrase);
#endif

    // Trusts the system's CA store besides caLocation, for servers of the public web.
    void loadDefaultCAs(bool load);

    // A fresh context on every call; nothing is cached.
    Poco::AutoPtr<Poco::Net::Context> getClientSSLContext(Poco::Net::Context::VerificationMode mode) const;

private:
    std::string privateKeyFile_;
    std::string certificateFile_;
    std::string caLocation_;
    // A secret: never logged or written anywhere.
    std::string privateKeyPassPhrase_;
    bool loadDefaultCAs_ = false;
};

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
