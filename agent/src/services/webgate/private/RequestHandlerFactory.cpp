#include "RequestHandlerFactory.h"

#include "FileRequestHandler.h"
#include "NullRequestHandler.h"
#include "ServiceRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/StringTokenizer.h>

namespace arvolt {

RequestHandlerFactory::RequestHandlerFactory(RestOptions const& options, Poco::Logger& logger,
                                             core::streamcore::StreamRepository& streamRepository,
                                             core::streamcore::StreamTypeRepository& streamTypeRepository)
    : webPageFolder_(options.WebPageFolder), serviceRoot_(options.ServiceRoot),
      allowCrossDomainAccess_(options.AllowCrossDomainAccess), transferFormat_(options.TransferFormat),
      logger_(logger), streams_(streamRepository), types_(streamTypeRepository)
{
}

std::vector<std::string> RequestHandlerFactory::splitUri(std::string const& uri)
{
    Poco::StringTokenizer const pieces(
        uri, "/", Poco::StringTokenizer::TOK_IGNORE_EMPTY | Poco::StringTokenizer::TOK_TRIM);
    return std::vector<std::string>(pieces.begin(), pieces.end());
}

Poco::Net::HTTPRequestHandler*
RequestHandlerFactory::createRequestHandler(Poco::Net::HTTPServerRequest const& request)
{
    std::vector<std::string> segments = splitUri(request.getURI());
    if (segments.empty()) {
        return new NullRequestHandler;
    }
    if (segments.front() == serviceRoot_) {
        return new ServiceRequestHandler(logger_, std::move(segments), streams_, types_, transferFormat_,
                                         allowCrossDomainAccess_);
    }
    if (!webPageFolder_.empty()) {
        return new FileRequestHandler(logger_, std::move(segments), webPageFolder_, allowCrossDomainAccess_);
    }
    return new NullRequestHandler;
}

} // namespace arvolt
