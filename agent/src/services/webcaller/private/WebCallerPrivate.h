#pragma once

#include "RestFactories.h"

#include <arvolt/service/Method.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceArgs.h>

#include <Poco/Logger.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace arvolt {

// The configured contexts and requests; filled during init and only read afterwards.
class WebCallerPrivate
{
public:
    WebCallerPrivate(Poco::Logger& logger, std::unique_ptr<RestSecurityContextFactory> securityContextFactory,
                     std::unique_ptr<RestRequestFactory> requestFactory);
    ~WebCallerPrivate();

    // The implementation of one init, with the factories of the real security contexts and requests.
    static std::unique_ptr<WebCallerPrivate> create(Poco::Logger& logger, ServiceArgs const& args);

    void init(Service::INode const& node, ServiceArgs const& args);
    void createSecurityContexts(Service::INode const& node);
    void createRequests(Service::INode const& node);
    void request(Method::StreamGroup& group, Method::Inputs const& inputs, Method::Outputs const& outputs);
    void shutdown();

private:
    Poco::Logger& logger;
    std::unique_ptr<RestSecurityContextFactory> securityContextFactory;
    std::unique_ptr<RestRequestFactory> requestFactory;
    std::unordered_map<std::string, std::unique_ptr<RestRequest>> requests;
    RestRequestFactory::SecurityContexts securityContexts;
};

} // namespace arvolt
