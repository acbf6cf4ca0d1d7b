/*
 * Wraps the general HTTP client for the relay sender: patch fixes the method, sendRequest
 * translates request and answer between the two sets of types. It does not judge the status, so
 * callers must check it themselves.
 */
#include "DaduruzHTTPClient.h"

#include <Poco/Net/HTTPRequest.h>

namespace arvolt {

DaduruzHTTPClient::DaduruzHTTPClient(std::string const& host, int port,
                                     Poco::AutoPtr<Poco::Net::Context> context)
    : client_(host, port, context)
{
    // One connection for every send while the collector keeps it.
    client_.setKeepAlive(true);
}

DaduruzHTTPResponse DaduruzHTTPClient::patch(HTTPRequestData& request, Headers& headers)
{
    return sendRequest(request, headers, Poco::Net::HTTPRequest::HTTP_PATCH);
}

DaduruzHTTPResponse DaduruzHTTPClient::sendRequest(HTTPRequestData const& request, Headers& headers,
                                                   std::string const& method)
{
    // Braces fill the client's request by position, so the order of path, body and content type
    // matters here.
    HTTPResponse const answer =
        client_.sendRequest({request.path, request.body, request.contentType, "", ""}, method, headers);
    DaduruzHTTPResponse response;
    response.status = static_cast<int>(answer.status);
    response.body = answer.body;
    return response;
}

} // namespace arvolt
