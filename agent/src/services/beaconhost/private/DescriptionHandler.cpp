/*
 * Serves the device description over HTTP. The factory creates one handler per GET request, and
 * the handler builds the document afresh from the shared description and the address the client
 * reached. Both hold the description by reference, so it must outlive them.
 */
#include "DescriptionHandler.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace arvolt {

SimpleUPnPServerDeviceRequestHandlerFactory::SimpleUPnPServerDeviceRequestHandlerFactory(
    SimpleUPnPServerOptions::DeviceDescription const& description)
    : description_(description)
{
}

Poco::Net::HTTPRequestHandler*
SimpleUPnPServerDeviceRequestHandlerFactory::createRequestHandler(Poco::Net::HTTPServerRequest const& request)
{
    if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_GET) {
        return nullptr;
    }
    // The server takes ownership of the returned handler.
    return new SimpleUPnPServerDeviceDescription(description_, request.serverAddress().host().toString());
}

SimpleUPnPServerDeviceDescription::SimpleUPnPServerDeviceDescription(
    SimpleUPnPServerOptions::DeviceDescription const& description, std::string host)
    : description_(description), host_(std::move(host))
{
}

void SimpleUPnPServerDeviceDescription::handleRequest(Poco::Net::HTTPServerRequest& request,
                                                      Poco::Net::HTTPServerResponse& response)
{
    std::string const document =
        SimpleUPnPServerOptions::describe(description_, request.serverAddress().toString(), host_);
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.setContentType("text/xml");
    // sendBuffer sends the header together with the body, so status and content type must be set
    // before it.
    response.sendBuffer(document.data(), document.size());
}

} // namespace arvolt
