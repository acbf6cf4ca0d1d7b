#pragma once

#include "DeviceDescription.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>

namespace arvolt {

// Gives GET requests a handler that knows the local address the request arrived on; other methods
// get none, and the server answers 501.
class SimpleUPnPServerDeviceRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit SimpleUPnPServerDeviceRequestHandlerFactory(
        SimpleUPnPServerOptions::DeviceDescription const& description);
    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const& request) override;

private:
    SimpleUPnPServerOptions::DeviceDescription const& description_;
};

// Answers any path with the description document for its own connection's address.
class SimpleUPnPServerDeviceDescription : public Poco::Net::HTTPRequestHandler
{
public:
    SimpleUPnPServerDeviceDescription(SimpleUPnPServerOptions::DeviceDescription const& description,
                                      std::string host);
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

private:
    SimpleUPnPServerOptions::DeviceDescription const& description_;
    std::string host_;
};

} // namespace arvolt
