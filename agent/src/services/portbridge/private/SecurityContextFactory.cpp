/*
 * Builds a Poco client context from the security options, with the TLS version fixed. The private
 * key is not taken from the options here; PortBridgePrivate adds it before it installs the
 * context.
 */
#include "SecurityContextFactory.h"

namespace arvolt {
namespace tunnelagent {

Poco::Net::Context::Usage SecurityContextFactory::getTLSClientContextUsage(std::string const&) const
{
    // TLS 1.0 and 1.1 are refused: every version text gives the TLS 1.2 client usage.
    return Poco::Net::Context::TLSV1_2_CLIENT_USE;
}

Poco::Net::Context::Ptr SecurityContextFactory::getContextPtr(SecurityConnectOptions const& options) const
{
    Poco::Net::Context::Params params;
    params.privateKeyFile = "";
    params.certificateFile = options.certificatePath;
    params.caLocation = options.certificationAuthorityPath;
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.verificationDepth = 9;
    // Only the configured CA location counts, so a certificate signed by a system root alone is
    // refused.
    params.loadDefaultCAs = false;
    params.cipherList = cipherList;
    return new Poco::Net::Context(getTLSClientContextUsage(options.tlsVersion), params);
}

} // namespace tunnelagent
} // namespace arvolt
