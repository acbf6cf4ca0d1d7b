/*
 * Turns a configuration node into a running watcher: init() checks the retry delay and the REST
 * service, subscribes the configured triggers and only then puts an observer thread in place. A
 * sample that passes a rule reaches onTrigger(), which merely signals that thread, so the request
 * does not run inside the notification. thread_ is shared between these paths and is touched under
 * threadMutex_.
 */
#include "PlaceWatchPrivate.h"
#include "PlaceWatch.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/Delegate.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/NumberParser.h>
#include <Poco/RegularExpression.h>

#include <algorithm>
#include <stdexcept>

namespace arvolt {

using core::serialization::NodeRef;

namespace {

// A missing node and an empty one read the same, so the callers that must tell them apart test
// Exists() themselves.
std::string valueOf(NodeRef const& node)
{
    return node.Exists() ? node.GetValue() : std::string();
}

} // namespace

PlaceWatchPrivate::PlaceWatchPrivate(Poco::Logger& logger, std::unique_ptr<ObserverThreadFactory> factory)
    : ServicePrivateBase(logger), factory_(std::move(factory)),
      triggers_(Poco::delegate(this, &PlaceWatchPrivate::onTrigger))
{
}

PlaceWatchPrivate::~PlaceWatchPrivate()
{
    unsubscribeAll();
    std::unique_ptr<ObserverThread> thread;
    {
        // Only the move happens under the mutex; destroying the thread joins it, which can take as
        // long as a running request.
        std::lock_guard<std::mutex> lock(threadMutex_);
        thread = std::move(thread_);
    }
    thread.reset();
}

std::uint64_t PlaceWatchPrivate::parseRetry(std::string const& text, ServiceStatusHelper const& status)
{
    // Digits, at most one white space, then "ms": "5000ms" and "5000 ms" pass, "5 s" and two
    // spaces do not.
    Poco::RegularExpression const pattern("^(\\d+)\\s?ms$");
    std::vector<std::string> groups;
    // The first group is the whole match and the second the digits, hence at least two.
    if (pattern.split(text, groups) < 2 || groups[1].empty()) {
        std::string const message = "`Retry` param invalid";
        status.setError(-3, message);
        throw ConfigurationMalformedException(message);
    }
    // Digits beyond 64 bits pass the pattern but make the parser throw its own exception, without
    // a status number.
    return Poco::NumberParser::parseUnsigned64(groups[1]);
}

std::unique_ptr<PlaceWatchPrivate> PlaceWatchPrivate::create(Poco::Logger& logger, ServiceArgs const& args)
{
    if (args.streamRepository == nullptr || args.streamTypeRepository == nullptr ||
        args.serviceRepository == nullptr) {
        throw std::invalid_argument("PlaceWatch needs the stream, stream type and service repositories");
    }
    return std::make_unique<PlaceWatchPrivate>(
        logger, std::make_unique<ObserverThreadFactory>(*args.streamTypeRepository, *args.serviceRepository));
}

void PlaceWatchPrivate::init(core::serialization::INode const& node, ServiceArgs const& args)
{
    NodeRef const config(node);
    name_ = valueOf(config["Name"]);
    std::string const type = valueOf(config["Type"]);
    takeStreams(args, type, name_);
    // Has to precede create() below, which hands the helper on to the new thread.
    factory_->setStatusHelper(&status_);

    NodeRef const rest = config["RestClient"];
    std::string const instance = valueOf(rest["Instance"]);
    std::string const request = valueOf(rest["Request"]);
    // Without "Retry" the delay is 0 and a failed request is repeated at once.
    retryMs_ = rest["Retry"].Exists() ? parseRetry(rest["Retry"].GetValue(), status_) : 0;

    std::shared_ptr<ServiceDescriptor> service;
    try {
        // Checked here so that a wrong instance name fails at start; the thread is given just the
        // name and looks the service up again for each request.
        service = factory_->services().service(instance).lock();
    } catch (ServiceNotFoundException const&) {
    }
    if (!service) {
        std::string const text = Poco::format("\"%s\" service not found", instance);
        status_.setError(-4, text);
        throw ConfigurationMalformedException(text);
    }

    try {
        NodeRef const triggers = config["Triggers"];
        std::vector<NodeRef> children;
        for (NodeRef const& child : triggers.GetNodes()) {
            // Attributes are not triggers. A missing "Triggers" node leaves the list empty too and
            // gets the same error as an empty one.
            if ((child.GetFlags() & core::serialization::NodeFlag::Attribute) == 0) {
                children.push_back(child);
            }
        }
        if (children.empty()) {
            throw ConfigurationMalformedException("`Triggers` node missing");
        }
        for (NodeRef const& trigger : children) {
            if (trigger.GetName() != "Trigger") {
                std::string const text = Poco::format("Only `%s` allowed in `%s`", std::string("Trigger"),
                                                      std::string("Triggers"));
                status_.setError(-2, text);
                throw ConfigurationMalformedException(text);
            }
            if (!trigger["Stream"].Exists()) {
                throw ConfigurationMalformedException("`Stream` param in `Trigger` node missing");
            }
            std::string const stream = trigger["Stream"].GetValue();
            std::string const rule = valueOf(trigger["Rule"]);
            try {
                subscribe(stream, rule);
            } catch (std::exception const& e) {
                throw ConfigurationMalformedException(std::string("Stream subscription failed. Reason: ") +
                                                      e.what());
            }
        }
    } catch (...) {
        // Subscriptions made so far must not outlive a service that failed to start.
        unsubscribeAll();
        throw;
    }

    std::unique_ptr<ObserverThread> thread(factory_->create(request, service->name(), retryMs_));
    std::unique_ptr<ObserverThread> previous;
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        previous = std::move(thread_);
        thread_ = std::move(thread);
    }
    // Joins the thread of an earlier init outside the mutex, so that triggers need not wait for
    // it.
    previous.reset();
    status_.setStatus(true, 0, "");
    if (logger_.information()) {
        logger_.information(Poco::format("Service \"%s\" initialized", name_));
    }
}

void PlaceWatchPrivate::subscribe(std::string const& path, std::string const& rule)
{
    triggers_.subscribe(*streams_, path, rule);
    if (logger_.information()) {
        logger_.information(Poco::format("%s adding trigger: %s(%s)", name_, path, rule));
    }
}

void PlaceWatchPrivate::shutdown()
{
    status_.setStatus(false, 0, "");
    // The thread stays: requests already signalled and pending retries go on until the destructor
    // or another init() removes it.
    unsubscribeAll();
}

void PlaceWatchPrivate::unsubscribeAll()
{
    triggers_.unsubscribeAll(streams_);
}

void PlaceWatchPrivate::onTrigger(core::streamcore::SubscriptionArgs&)
{
    // Held during signal() so that the thread cannot be destroyed meanwhile: init() and the
    // destructor take it out under the same mutex first. While there is no thread, a trigger is
    // dropped.
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (thread_) {
        thread_->signal();
    }
}

} // namespace arvolt
