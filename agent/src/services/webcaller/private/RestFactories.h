#pragma once

#include "RestRequest.h"
#include "RestSecurityContext.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/service/ServiceForward.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace arvolt {

class RestSecurityContextFactory
{
public:
    // A new context of the node's Class, owned by the caller.
    RestSecurityContext* fromConfig(core::serialization::NodeRef const& node) const;
};

class RestRequestFactory
{
public:
    using SecurityContexts = std::unordered_map<std::string, RestSecurityContext*>;

    explicit RestRequestFactory(core::streamcore::StreamRepository& streamRepository);
    virtual ~RestRequestFactory();

    virtual void setSecurityContextsCollection(SecurityContexts* contexts);
    // The named context; without a name, plain HTTP, or the system's CA store for an https URL.
    RestSecurityContext const* getSecurityContext(std::string const& name, std::string const& url = "") const;
    // A new request, owned by the caller.
    RestRequest* fromConfig(core::serialization::NodeRef const& node) const;

private:
    core::streamcore::StreamRepository& streamRepository;
    SecurityContexts* securityContexts = nullptr;
    std::unique_ptr<RestSecurityContext> defaultContext;
    mutable std::unique_ptr<RestSecurityContext> systemContext;
};

} // namespace arvolt
