#pragma once

#include "ConnectOptions.h"

#include <Poco/Net/Context.h>

#include <string>

namespace arvolt {
namespace tunnelagent {

// Makes the TLS client context that authenticates the reflector.
class SecurityContextFactory
{
public:
    Poco::Net::Context::Usage getTLSClientContextUsage(std::string const& tlsVersion) const;
    Poco::Net::Context::Ptr getContextPtr(SecurityConnectOptions const& options) const;

    static std::string const cipherList;
};

} // namespace tunnelagent
} // namespace arvolt
