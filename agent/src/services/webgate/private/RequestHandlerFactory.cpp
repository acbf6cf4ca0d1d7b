/*
 * Splits the request URI into segments and hands them to a new handler picked by the first one.
 * The service root is compared before the folder is considered, so a folder of that name below the
 * web pages is not reachable. The HTTP server owns and deletes the returned handler, which serves
 * one request.
 */
#include "RequestHandlerFactory.h"

#include "FileRequestHandler.h"
#include "NullRequestHandler.h"
#include "ServiceRequestHandler.h"

#include <Poco/Ascii.h>
#include <Poco/Net/HTTPServerRequest.h>

#include <algorithm>

namespace arvolt {

RequestHandlerFactory::RequestHandlerFactory(RestOptions const& options, Poco::Logger& logger,
                                             core::streamcore::StreamRepository& streamRepository,
                                             core::streamcore::StreamTypeRepository& streamTypeRepository)
    : webPageFolder_(options.WebPageFolder), serviceRoot_(options.ServiceRoot),
      allowCrossDomainAccess_(options.AllowCrossDomainAccess), transferFormat_(options.TransferFormat),
      logger_(logger), streams_(streamRepository), types_(streamTypeRepository)
{
}

// Split in place, once per request: a tokenizer copies every piece twice.
std::vector<std::string> RequestHandlerFactory::splitUri(std::string const& uri)
{
    std::vector<std::string> pieces;
    // The bound is inclusive so that the piece after a final "/" is visited too. For "/a/ b /" the
    // pieces are "", "a", " b " and "", of which "a" and "b" are kept; an empty URI gives no
    // pieces.
    for (std::size_t start = 0; start <= uri.size();) {
        std::size_t const end = std::min(uri.find('/', start), uri.size());
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && Poco::Ascii::isSpace(uri[first])) {
            ++first;
        }
        while (last > first && Poco::Ascii::isSpace(uri[last - 1])) {
            --last;
        }
        if (last > first) {
            pieces.emplace_back(uri, first, last - first);
        }
        start = end + 1;
    }
    return pieces;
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
