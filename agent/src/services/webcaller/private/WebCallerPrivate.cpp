/*
 * Holds the contexts and requests of one init and runs requests by name. init fills both maps from
 * the configuration; request() then finds the named request, executes it and turns its success or
 * failure into a result sample, while shutdown() aborts the requests so that waiting callers
 * return. Requests keep plain pointers to their contexts, which fixes the order both of building
 * and of tearing down.
 */
#include "WebCallerPrivate.h"

#include "RestExceptions.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>

#include <Poco/Format.h>

#include <utilh/getWhat.h>
#include <utilh/pushMethodResult.h>

#include <stdexcept>

namespace arvolt {

namespace {

using core::serialization::NodeRef;

} // namespace

WebCallerPrivate::WebCallerPrivate(Poco::Logger& logger,
                                   std::unique_ptr<RestSecurityContextFactory> securityContextFactory,
                                   std::unique_ptr<RestRequestFactory> requestFactory)
    : logger(logger), securityContextFactory(std::move(securityContextFactory)),
      requestFactory(std::move(requestFactory))
{
    // The factory gets the address of the member, not a copy, so it sees the contexts that init
    // adds later.
    this->requestFactory->setSecurityContextsCollection(&securityContexts);
}

std::unique_ptr<WebCallerPrivate> WebCallerPrivate::create(Poco::Logger& logger, ServiceArgs const& args)
{
    return std::make_unique<WebCallerPrivate>(logger, std::make_unique<RestSecurityContextFactory>(),
                                              std::make_unique<RestRequestFactory>(*args.streamRepository));
}

WebCallerPrivate::~WebCallerPrivate()
{
    // Requests point at the contexts: they go first.
    requests.clear();
    // The map holds plain pointers to contexts it owns, so they are deleted by hand.
    for (auto& entry : securityContexts) {
        delete entry.second;
    }
}

void WebCallerPrivate::init(Service::INode const& node, ServiceArgs const&)
{
    // Contexts come first: a request looks its context up while it is built, and a name not yet in
    // the map would throw.
    createSecurityContexts(node);
    createRequests(node);
}

void WebCallerPrivate::createSecurityContexts(Service::INode const& node)
{
    for (NodeRef const& child : NodeRef(node).GetNode("SecurityContexts").GetNodes()) {
        // Another element name fails init instead of being skipped, so a misspelt entry does not
        // go unnoticed.
        if (child.GetName() != "SecurityContext") {
            throw ConfigurationMalformedException(
                Poco::format("Only `%s` allowed", std::string("SecurityContext")));
        }
        std::string const name = child.GetNode("Name").GetValue();
        // Without this check the assignment below would overwrite the first pointer, and its
        // context would never be deleted.
        if (securityContexts.count(name) != 0) {
            throw ConfigurationMalformedException(
                Poco::format("Security Context named %s already exists", name));
        }
        std::unique_ptr<RestSecurityContext> context(securityContextFactory->fromConfig(child));
        securityContexts[name] = context.release();
    }
}

void WebCallerPrivate::createRequests(Service::INode const& node)
{
    for (NodeRef const& child : NodeRef(node).GetNode("Requests").GetNodes()) {
        if (child.GetName() != "Request") {
            throw ConfigurationMalformedException(Poco::format("Only `%s` allowed", std::string("Request")));
        }
        std::string const name = child.GetNode("Name").GetValue();
        // A second request of the same name would otherwise silently replace the first.
        if (requests.count(name) != 0) {
            throw ConfigurationMalformedException(Poco::format("Request named %s already exists", name));
        }
        // Built before it is named, so that a failed request leaves no empty entry behind.
        std::unique_ptr<RestRequest> made(requestFactory->fromConfig(child));
        requests[name] = std::move(made);
    }
}

void WebCallerPrivate::request(Method::StreamGroup&, Method::Inputs const& inputs,
                               Method::Outputs const& outputs)
{
    // Read outside the try block: an input stream without a sample is the caller's fault and
    // throws to the caller instead of becoming a result sample.
    core::streamcore::Sample const input = inputs.at(0)->getLatest();
    std::string const name = input.GetString(input.EntryId("Name"));
    std::string message;
    try {
        auto const found = requests.find(name);
        if (found == requests.end()) {
            throw std::runtime_error(Poco::format("Request \"%s\" not found", name));
        }
        found->second->execute();
    } catch (std::exception const& e) {
        // One text goes both to the log and to the result sample, so it must hold nothing that
        // callers may not see.
        message = utilh::getWhat(e);
        logger.warning(Poco::format("Request \"%s\" failed: %s", name, message));
        utilh::pushMethodResult(outputs, false, message);
        return;
    }
    // Stands after the try block, so a push that fails reaches the caller and is not reported as a
    // failed request.
    utilh::pushMethodResult(outputs, true, "Success");
}

void WebCallerPrivate::shutdown()
{
    // Idle requests are aborted too, because that also makes runs started after this point fail.
    for (auto& entry : requests) {
        entry.second->abort();
    }
}

} // namespace arvolt
