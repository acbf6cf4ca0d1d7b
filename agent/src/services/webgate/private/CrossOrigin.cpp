/*
 * Adds the cross-origin headers to an answer that has not been sent yet. Both web handlers call it
 * just before sending, and only an OPTIONS request uses the method list, so the other callers may
 * pass an empty one.
 */
#include "CrossOrigin.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace arvolt {

void SetACAPIfNeeded(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                     bool allowCrossDomainAccess, std::string& allowedMethods)
{
    response.set("Access-Control-Allow-Origin",
                 allowCrossDomainAccess ? std::string("*") : request.serverAddress().toString());
    if (request.getMethod() == Poco::Net::HTTPRequest::HTTP_OPTIONS) {
        response.set("Access-Control-Allow-Methods", allowedMethods);
        response.set("Access-Control-Allow-Headers", "Content-Type,Accept,X-Custom-Header");
    }
}

} // namespace arvolt
