#include "SSLContextBuilder.h"

#include <arvolt/httpclient/SSLBuilder.h>

#include <utility>

namespace arvolt {

SSLContextBuilder::SSLContextBuilder() = default;

SSLContextBuilder::SSLContextBuilder(std::string CALocation, std::string CertFilePath,
                                     std::string PrivateKeyFile, std::string PassPhrase)
    : CALocation_(std::move(CALocation)), CertFilePath_(std::move(CertFilePath)),
      PrivateKeyFile_(std::move(PrivateKeyFile)), PassPhrase_(std::move(PassPhrase))
{
}

Poco::AutoPtr<Poco::Net::Context> SSLContextBuilder::getClientSSLContext() const
{
    // The shared builder: depth 9, the suites without authentication or encryption left out.
    SSLBuilder builder(CertFilePath_, PrivateKeyFile_, CALocation_, PassPhrase_);
    builder.loadDefaultCAs(true);
    // Extended verification stays on: the collector's certificate must name the announced address.
    Poco::AutoPtr<Poco::Net::Context> context =
        builder.getClientSSLContext(Poco::Net::Context::VERIFY_RELAXED);
    context->enableSessionCache(true);
    return context;
}

} // namespace arvolt
