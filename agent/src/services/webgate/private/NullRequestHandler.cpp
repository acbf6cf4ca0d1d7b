/*
 * Sends a fixed answer without looking at the request; 9 is the length of the text.
 */
#include "NullRequestHandler.h"

#include <Poco/Net/HTTPServerResponse.h>

namespace arvolt {

void NullRequestHandler::handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response)
{
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
    response.sendBuffer("Not Found", 9);
}

} // namespace arvolt
