/*
 * Sets the defaults: JSON under "api" on port 8080, without cross-domain access and with TLS off.
 * The web page folder stays empty, which makes the handler factory serve no files.
 */
#include "RestOptions.h"

namespace arvolt {

RestOptions::RestOptions()
    : ServiceRoot("api"), AllowCrossDomainAccess(false), Port(8080),
      TransferFormat(arvolt::TransferFormat::JSON)
{
}

std::string RestOptions::GetTransferFormat() const
{
    return TransferFormat == arvolt::TransferFormat::XML ? "xml" : "json";
}

SSLOptions::SSLOptions()
    : SessionTimeOut(200), SessionCacheSize(10), VerificationDepth(10), SocketBackLog(10), Enable(false),
      EnableExtendedCertificateVerification(false), DisableStatelessSessionResumption(false)
{
}

} // namespace arvolt
