#pragma once

#include "RestOptions.h"

#include <arvolt/service/ServiceForward.h>

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include <string>
#include <vector>

namespace arvolt {

// Chooses the handler of each request by its first URI segment: the stream API under the
// service root, static files from the web page folder, 404 otherwise. Its settings never change.
class RequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    RequestHandlerFactory(RestOptions const& options, Poco::Logger& logger,
                          core::streamcore::StreamRepository& streamRepository,
                          core::streamcore::StreamTypeRepository& streamTypeRepository);

    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const& request) override;

    // The URI as received split at "/", each piece trimmed, empty pieces dropped.
    static std::vector<std::string> splitUri(std::string const& uri);

private:
    std::string const webPageFolder_;
    std::string const serviceRoot_;
    bool const allowCrossDomainAccess_;
    TransferFormat const transferFormat_;
    Poco::Logger& logger_;
    core::streamcore::StreamRepository& streams_;
    core::streamcore::StreamTypeRepository& types_;
};

} // namespace arvolt
