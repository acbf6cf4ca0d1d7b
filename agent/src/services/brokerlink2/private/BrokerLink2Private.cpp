/*
 * Binds streams to MQTT topics in both directions, from the configuration and from methods called
 * at run time. preInit parses the configuration and creates the client under a claimed id; init
 * then attaches the message handler, builds a proxy per binding and only afterwards sets the
 * connection switch. Arriving messages pass from the receive task to the inbound proxies of the
 * same topic, and every proxy is created with the connect task. One mutex guards both proxy lists,
 * a second one the registered method wrappers.
 */
#include "BrokerLink2Private.h"

#include "BrokerLink2StreamTypeManager.h"
#include "ClientIdRegistry.h"
#include "ProxyFactory.h"
#include "RedactedUri.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/MethodInput.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/ServiceMethodTable.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <utilh/pushMethodResult.h>

#include <Poco/Crypto/OpenSSLInitializer.h>
#include <Poco/Delegate.h>
#include <Poco/Format.h>

#include <algorithm>
#include <stdexcept>

namespace arvolt {

using core::streamcore::Sample;
using utils::Version;

namespace {

std::string text(Sample const& sample, std::string const& entry)
{
    return sample.GetString(sample.EntryId(entry));
}

// The latest parameter sample of a method without a result type.
Sample parameters(BrokerLink2Private::Inputs const& inputs, std::string const& method)
{
    // Methods without a result stream have nowhere to report to, so bad input ends in an exception
    // here. addResource and removeResource push a failed result instead. Only the first input is
    // read.
    if (inputs.empty()) {
        throw std::invalid_argument(method + ": empty input parameters");
    }
    if (inputs[0] == nullptr) {
        throw std::runtime_error(method + ": first InputParam sample must exist");
    }
    return inputs[0]->getLatest();
}

} // namespace

BrokerLink2Private::BrokerLink2Private(Poco::Logger& logger)
    : NativeMethodService(logger), configuration_(logger), connectTask_(logger, configuration_),
      receiveTask_(logger, configuration_), streams_(nullptr), members_(nullptr)
{
    // Paired with uninitialize in the destructor. Poco counts these calls, so one service going
    // away does not take OpenSSL from another.
    Poco::Crypto::OpenSSLInitializer::initialize();
}

BrokerLink2Private::~BrokerLink2Private()
{
    {
        Poco::Mutex::ScopedLock lock(methodsMutex_);
        // The wrappers are dropped first, while the members of this service are all still alive.
        methods_.clear();
    }
    releaseClientId();
    Poco::Crypto::OpenSSLInitializer::uninitialize();
}

void BrokerLink2Private::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    // Only the address is kept, so the repository must outlive the service. registerMethod passes
    // it to each wrapper, which is why this has to run before methods are called.
    members_ = &members;
    // Each row names the method, its input type, its result type and the handler, with nullptr for
    // no type. removeResource shares the input type of addResource. Both names are overloaded; the
    // handler type in the table selects the three-argument versions.
    addMethods(
        ServiceMethods<BrokerLink2Private>(members, types, "BrokerLink2", Version(1, 0, 0)),
        {{"addResource", "addResource", "methodResult", &BrokerLink2Private::addResource},
         {"removeResource", "addResource", "methodResult", &BrokerLink2Private::removeResource},
         {"start", nullptr, nullptr, &BrokerLink2Private::start},
         {"stop", nullptr, nullptr, &BrokerLink2Private::stop},
         {"registerMethod", "RegisterMethodParams", nullptr, &BrokerLink2Private::registerMethod},
         {"unregisterMethod", "UnregisterMethodParams", nullptr, &BrokerLink2Private::unregisterMethod}});
}

void BrokerLink2Private::preInit(INode const& node, ServiceArgs const& args)
{
    // Needed first: the agent id below is taken from this repository, and the client id from the
    // agent id.
    streams_ = args.streamRepository;
    configuration_.parse(node);
    agentId_ = getUUID(*streams_).toString();
    releaseClientId();
    std::string const& uri = configuration_.connectOptions.serverURI;
    // Yields the agent id itself, or a different id when another connector of this agent already
    // uses the server. An MQTT broker drops an existing connection when a second client arrives
    // with the same id, so two connectors must not share one.
    clientId_ = ClientIdRegistry::acquire(agentId_, uri, configuration_.name);
    if (clientId_ != agentId_ && getLogger().information()) {
        getLogger().information(
            Poco::format("Another connector of this agent uses server \"%s\"; this one connects "
                         "as \"%s\".",
                         withoutUserInfo(uri), clientId_));
    }
    // Both tasks share this client from init on, so preInit has to come first.
    client_ = std::make_shared<mqtt2::MQTTClientImpl>(clientId_, configuration_.connectOptions, &getLogger());
}

// An empty clientId_ means that nothing is held, so repeated calls release the id once.
void BrokerLink2Private::releaseClientId()
{
    if (!clientId_.empty()) {
        ClientIdRegistry::release(agentId_, configuration_.connectOptions.serverURI, configuration_.name);
        clientId_.clear();
    }
}

void BrokerLink2Private::init(INode const&, ServiceArgs const&)
{
    // Attached before the receive task starts, so that a message cannot arrive without a handler.
    receiveTask_.messageArrived += Poco::delegate(this, &BrokerLink2Private::onDataAvailable);
    receiveTask_.init(client_);
    connectTask_.init(*streams_, client_);
    for (mqtt2::Binding const& binding : configuration_.getBindings()) {
        // This overload creates only the live proxy and leaves the configuration alone, so the
        // list being walked does not change.
        addResource(binding);
    }
    // Comes last so that the configured proxies are in place when a connection is made.
    connectTask_.enableConnection(configuration_.enableConnection);
}

void BrokerLink2Private::shutdown()
{
    // Detached first, so no further message is handed to proxies that are shutting down. The
    // proxies follow before the tasks, because they were created with the connect task.
    receiveTask_.messageArrived -= Poco::delegate(this, &BrokerLink2Private::onDataAvailable);
    shutdown(inbound_);
    shutdown(outbound_);
    receiveTask_.shutdown();
    connectTask_.shutdown();
}

// The proxies stay in the list after their shutdown; only removeResource takes them out.
void BrokerLink2Private::shutdown(Proxies& proxies)
{
    Poco::Mutex::ScopedLock lock(proxiesMutex_);
    for (auto const& proxy : proxies) {
        proxy->shutdown();
    }
}

void BrokerLink2Private::serialize(INode& node) const
{
    configuration_.serialize(node);
}

void BrokerLink2Private::start(StreamGroup&, Inputs const&, Outputs const&)
{
    connectTask_.enableConnection(true);
}

void BrokerLink2Private::stop(StreamGroup&, Inputs const&, Outputs const&)
{
    connectTask_.enableConnection(false);
}

// Returns a reference into a guarded list and takes no lock itself, so the caller must hold
// proxiesMutex_ for as long as it uses the result.
BrokerLink2Private::Proxies& BrokerLink2Private::getResource(mqtt2::DIRECTION direction)
{
    return direction != mqtt2::In ? outbound_ : inbound_;
}

// If the factory throws, the lists stay as they were. Duplicates are not looked for here: a
// binding added twice has two entries, and removeResource takes out one per call.
void BrokerLink2Private::addResource(mqtt2::Binding const& binding)
{
    Poco::Mutex::ScopedLock lock(proxiesMutex_);
    std::shared_ptr<mqtt2::IProxy> proxy =
        mqtt2::ProxyFactory::create(getLogger(), *streams_, connectTask_, binding);
    getResource(binding.Direction).push_back(std::move(proxy));
}

// Finds the first proxy with the same direction, stream and topic; QoS and the retained flag are
// ignored. The returned binding is the proxy's own and can differ from the request: asking with
// QoS 0 can remove, and return, a binding with QoS 1.
mqtt2::Binding BrokerLink2Private::removeResource(mqtt2::Binding const& binding)
{
    Poco::Mutex::ScopedLock lock(proxiesMutex_);
    Proxies& proxies = getResource(binding.Direction);
    auto const found = std::find_if(proxies.begin(), proxies.end(), [&binding](auto const& proxy) {
        return proxy->streamName() == binding.Stream && proxy->topic() == binding.Topic;
    });
    if (found == proxies.end()) {
        throw std::runtime_error("Resource not found");
    }
    // A copy of the shared pointer, not a reference, so the proxy is still alive for binding()
    // after the erase.
    std::shared_ptr<mqtt2::IProxy> const proxy = *found;
    // The count includes the proxy being removed, so more than 1 means another inbound proxy needs
    // the topic. A client has one subscription per topic filter, so ending it would cut off the
    // other stream. With two streams on "a/b", the first removal counts 2 and skips the shutdown;
    // the second counts 1 and performs it. Outbound proxies are shut down every time.
    bool const topicShared = binding.Direction == mqtt2::In &&
                             std::count_if(proxies.begin(), proxies.end(), [&binding](auto const& p) {
                                 return p->topic() == binding.Topic;
                             }) > 1;
    if (!topicShared) {
        proxy->shutdown();
    }
    proxies.erase(found);
    return proxy->binding();
}

mqtt2::Binding BrokerLink2Private::getBinding(Sample const& sample) const
{
    mqtt2::Binding binding;
    binding.Stream = text(sample, "stream_name");
    binding.Topic = text(sample, "topic");
    binding.QoS = sample.GetInt8(sample.EntryId("topic_qos"), 0);
    binding.Retained = sample.GetBool(sample.EntryId("retained"), 0);
    unsigned const direction = sample.GetUInt8(sample.EntryId("direction"), 0);
    // Tested before the cast, so the enum only receives 0 (In) or 1 (Out).
    if (direction > 1) {
        throw std::invalid_argument("Undefined direction parameter used.");
    }
    binding.Direction = static_cast<mqtt2::DIRECTION>(direction);
    // An empty topic means the stream's name. Adding and removing both pass through here, so a
    // binding added without a topic is also found again without one.
    if (binding.Topic.empty()) {
        binding.Topic = binding.Stream;
    }
    // A QoS the client library would refuse on every publish or subscription.
    if (static_cast<unsigned>(binding.QoS) > 2) {
        // Negative values end up here too: the cast turns -1 into 4294967295, so one comparison
        // leaves just 0, 1 and 2.
        throw std::invalid_argument(mqtt2::wrongQoSText(binding.Stream));
    }
    return binding;
}

// Refuses the agent's own streams: the two fixed names and everything in the group named after the
// agent id. The separator is part of the compared prefix, so with id "u1" and separator "." the
// name "u1.x" is refused while "u1x" passes. Needs agentId_ and streams_ from preInit.
void BrokerLink2Private::checkNotBuiltIn(std::string const& streamName) const
{
    std::string const separator(1, streams_->groupSeparator());
    bool const own = streamName == "BaseClientInfo" || streamName == agentId_ ||
                     streamName.compare(0, agentId_.size() + 1, agentId_ + separator) == 0;
    if (own) {
        throw std::invalid_argument("Stream '" + streamName + "' is a built-in stream of the agent");
    }
}

void BrokerLink2Private::addResource(StreamGroup& group, Inputs const& inputs, Outputs const& outputs)
{
    // The binding is saved last, so one that is refused or whose proxy cannot be created does not
    // enter the configuration.
    changeResource(group, inputs, outputs, "addResource", [this](mqtt2::Binding const& binding) {
        checkNotBuiltIn(binding.Stream);
        addResource(binding);
        configuration_.addBinding(binding);
    });
}

void BrokerLink2Private::removeResource(StreamGroup& group, Inputs const& inputs, Outputs const& outputs)
{
    changeResource(group, inputs, outputs, "removeResource", [this](mqtt2::Binding const& binding) {
        // The saved bindings follow the live proxies: the removed proxy's own entry goes.
        configuration_.removeOneBinding(removeResource(binding));
    });
}

void BrokerLink2Private::changeResource(StreamGroup& group, Inputs const& inputs, Outputs const& outputs,
                                        std::string const& method,
                                        std::function<void(mqtt2::Binding const&)> const& change)
{
    std::string const prefix = group.GetName();
    // Pushes the failure as the method's result. When that push reports false, for instance
    // because the caller gave no usable output, the reason goes to the log so that it is not lost.
    auto fail = [&](std::string const& message) {
        if (!utilh::pushMethodResult(outputs, false, prefix + " : " + message) && getLogger().warning()) {
            getLogger().warning(method + " failed: " + message);
        }
    };
    std::string const missing = missingFirstInput(inputs, method);
    if (!missing.empty()) {
        fail(missing);
        return;
    }
    try {
        // The sample is checked completely before the change starts. An exception from either step
        // becomes a failed result carrying its text, prefixed with the group's name.
        change(getBinding(inputs[0]->getLatest()));
        utilh::pushMethodResult(outputs, true, prefix + " : Success");
    } catch (std::exception const& e) {
        fail(e.what());
    }
}

void BrokerLink2Private::registerMethod(StreamGroup&, Inputs const& inputs, Outputs const&)
{
    Sample const sample = parameters(inputs, "registerMethod");
    mqtt2::MethodWrapper::input in{streams_,
                                   members_,
                                   text(sample, "MethodName"),
                                   text(sample, "InputStreamName"),
                                   text(sample, "SubscriptionRule"),
                                   text(sample, "OutputStreamName")};
    // Held from the duplicate check to the insertion, so two simultaneous calls cannot both add
    // the same method.
    Poco::Mutex::ScopedLock lock(methodsMutex_);
    for (auto const& wrapper : methods_) {
        auto const& known = wrapper->GetInput();
        // An empty rule in the request matches any known rule. With (m, s, "r1") registered, (m,
        // s, "") is refused but (m, s, "r2") is added. The output stream is not compared, so
        // changing only that counts as a duplicate.
        if (known.MethodName == in.MethodName && known.InputStreamName == in.InputStreamName &&
            (in.SubscriptionRule.empty() || known.SubscriptionRule == in.SubscriptionRule)) {
            if (getLogger().warning()) {
                getLogger().warning("function already registered");
            }
            return;
        }
    }
    methods_.push_back(std::make_shared<mqtt2::MethodWrapper>(in));
}

void BrokerLink2Private::unregisterMethod(StreamGroup&, Inputs const& inputs, Outputs const&)
{
    Sample const sample = parameters(inputs, "unregisterMethod");
    std::string const method = text(sample, "MethodName");
    std::string const stream = text(sample, "InputStreamName");
    std::string const rule = text(sample, "SubscriptionRule");
    Poco::Mutex::ScopedLock lock(methodsMutex_);
    // With an empty rule every wrapper of this method and input stream goes; otherwise only those
    // with exactly that rule. If nothing matches, the call ends quietly.
    methods_.erase(std::remove_if(methods_.begin(), methods_.end(),
                                  [&](auto const& wrapper) {
                                      auto const& known = wrapper->GetInput();
                                      return known.MethodName == method && known.InputStreamName == stream &&
                                             (rule.empty() || known.SubscriptionRule == rule);
                                  }),
                   methods_.end());
}

std::size_t BrokerLink2Private::methodWrapperCount() const
{
    Poco::Mutex::ScopedLock lock(methodsMutex_);
    return methods_.size();
}

void BrokerLink2Private::onDataAvailable(void const*, IoT::MQTT::MessageArrivedEvent const& event)
{
    // Held throughout the delivery, so other threads wait before they change the lists.
    // Poco::Mutex is recursive, so a proxy that adds or removes a binding on this same thread does
    // not block itself.
    Poco::Mutex::ScopedLock lock(proxiesMutex_);
    // A binding added or removed from inside a delivery does not disturb this loop.
    Proxies const view = inbound_;
    // The copy holds its own shared pointers: a proxy removed during the loop stays alive and
    // still gets this message if its turn is yet to come, while a newly added one starts with the
    // next message.
    for (auto const& proxy : view) {
        // Compared as plain text, so wildcards in a topic are not expanded here.
        if (proxy->topic() == event.topic) {
            proxy->onMessageArrived(event);
        }
    }
}

} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::BrokerLink2Private, arvolt::BrokerLink2StreamTypeManager,
                               "arvolt::BrokerLink2BundleActivator")
