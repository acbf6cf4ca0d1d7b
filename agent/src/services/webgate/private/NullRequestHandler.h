#pragma once

#include <Poco/Net/HTTPRequestHandler.h>

namespace arvolt {

// Answers 404 "Not Found" to a request that no other handler takes.
class NullRequestHandler : public Poco::Net::HTTPRequestHandler
{
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;
};

} // namespace arvolt
