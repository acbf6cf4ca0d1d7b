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

    // Anonymous and null ciphers are excluded on top of the house list. A constant without a
    // destructor: a second copy of the bundle in the process must not destroy the first one's.
    static constexpr char const* cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:!aNULL:!eNULL:@STRENGTH";
};

} // namespace tunnelagent
} // namespace arvolt
