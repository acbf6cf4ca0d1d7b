/*
 * Binds streams of the agent to topics of an MQTT broker. init() reads the configuration, makes
 * the client and turns the configured resources into proxies, which then carry the samples
 * themselves; this class keeps their list, so that bindings can be added, removed and saved at run
 * time. Look-ups come first and are collected as functions, and the bindings are made from these
 * afterwards. proxyMutex_ guards the proxies and functionMutex_ the registered functions. At
 * shutdown the delivering worker has to end before the proxies go, and the proxies before the
 * decorator they refer to.
 */
#include "BrokerLink.h"

#include "BrokerLinkStreamTypeManager.h"
#include "ClientIdRegistry.h"
#include "HandlerProxy.h"
#include "MQTTClientDecorator.h"
#include "MQTTClientImpl.h"
#include "MethodWrapper.h"
#include "Proxy.h"
#include "RedactedUri.h"

#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/ServiceMethodTable.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Crypto/OpenSSLInitializer.h>
#include <Poco/Delegate.h>
#include <Poco/URI.h>

#include <algorithm>
#include <stdexcept>

namespace arvolt {

using core::streamcore::Sample;
using utils::Version;

namespace {

// The latest sample of a method's parameter stream.
Sample parameters(BrokerLink::Inputs const& inputs, std::string const& method)
{
    // One stream is used, the first; the method name serves the error text.
    if (inputs.empty()) {
        throw std::invalid_argument("brokerlink::" + method + ": Input stream must not be empty");
    }
    if (inputs[0] == nullptr) {
        throw std::invalid_argument("brokerlink::" + method + ": Input stream null pointer");
    }
    return inputs[0]->getLatest();
}

std::string text(Sample const& sample, std::string const& entry)
{
    return sample.GetString(sample.EntryId(entry));
}

void checkQos(int qos, std::string const& text)
{
    // The cast covers both ends with one comparison: -1 becomes a very large unsigned number and
    // is refused like 3. MQTT knows the levels 0, 1 and 2.
    if (static_cast<unsigned>(qos) > 2) {
        throw std::invalid_argument(text);
    }
}

} // namespace

BrokerLink::BrokerLink(Poco::Logger& logger)
    : NativeMethodService(logger), streamRepository_(nullptr), streamTypeRepository_(nullptr),
      members_(nullptr), configuration_(logger), connectionState_(0), createdWildcardStreams_(0)
{
}

BrokerLink::~BrokerLink()
{
    std::map<std::pair<std::string, std::string>, std::shared_ptr<MethodWrapper>> functions;
    {
        Poco::Mutex::ScopedLock lock(functionMutex_);
        // The wrappers are moved out under the lock and destroyed after it, so ending one does not
        // hold functionMutex_.
        functions.swap(functions_);
    }
    functions.clear();
    // Balances the one initialize() that setMQTTClient() may have made, after the functions are
    // gone.
    if (openSslEntered_) {
        Poco::Crypto::OpenSSLInitializer::uninitialize();
    }
}

void BrokerLink::setMembers(MemberRepository& members, StreamTypeRepository const& types)
{
    // Both resource methods take this version; addResource reads the topic and pipeline entries
    // for versions above 1.0.0.
    MethodParamType const proxyParams("ProxyParams", Version(1, 1, 0));
    addMethods(
        ServiceMethods<BrokerLink>(members, types, "BrokerLink", Version(1, 0, 0)),
        {{"addResource", proxyParams, nullptr, &BrokerLink::addResource},
         {"removeResource", proxyParams, nullptr, &BrokerLink::removeResource},
         {"start", nullptr, nullptr, &BrokerLink::startMethod},
         {"stop", nullptr, nullptr, &BrokerLink::stopMethod},
         {"registerFunction", "RegisterFunctionParams", nullptr, &BrokerLink::registerFunction},
         {"unregisterFunction", "UnregisterFunctionParams", nullptr, &BrokerLink::unregisterFunction}});
    // Keeps one sample. addHandlerProxy() falls back to this stream when a wildcard resource names
    // no stream of the repository.
    members.addStream("rawStream", new HistoryStream(types["Raw"].Get(Version(1, 0, 0)), 1));
    members_ = &members;
    memberStreams_ = members.streamGroup();
}

// The order is fixed by what each step reads: the configuration gives the names, the client needs
// clientId_ and status_, and the proxies made last take a reference to the decorator.
void BrokerLink::init(INode const& node, ServiceArgs const& args)
{
    streamRepository_ = args.streamRepository;
    streamTypeRepository_ = args.streamTypeRepository;
    configuration_.parseConfiguration(node);
    clientId_ = getUUID(*streamRepository_);
    status_.init(*streamRepository_, configuration_.getServiceType(), configuration_.getServiceName());
    setMQTTClient();
    resetResources(configuration_.getResources(), args);
}

void BrokerLink::setMQTTClient()
{
    auto const& uris = configuration_.getConnectOptions().serverURIs;
    bool const tls = std::any_of(uris.begin(), uris.end(),
                                 [](std::string const& uri) { return Poco::URI(uri).getScheme() == "ssl"; });
    // The flag makes sure that OpenSSL is entered once for this object, as the destructor leaves
    // it once.
    if (tls && !openSslEntered_) {
        Poco::Crypto::OpenSSLInitializer::initialize();
        openSslEntered_ = true;
    }
    // The client is made for the first URI, so at least one must be configured.
    std::string const& serverURI = uris.front();
    // A broker drops an existing connection when a second client comes with the same id, so two
    // connectors of one agent on the same server must not share theirs. The registry hands out a
    // different id in that case.
    mqttClientId_ =
        ClientIdRegistry::acquire(clientId_.toString(), serverURI, configuration_.getServiceName());
    if (mqttClientId_ != clientId_.toString() && getLogger().information()) {
        // The user info is taken out of the URI because it may hold a password, which does not
        // belong in the log.
        getLogger().information("Another connector of this agent uses server \"" +
                                withoutUserInfo(serverURI) + "\"; this one connects as \"" + mqttClientId_ +
                                "\".");
    }
    auto client =
        std::make_shared<MQTTClientImpl>(serverURI, mqttClientId_, configuration_.getConnectOptions());
    decorator_ = std::make_shared<MQTTClientDecorator>(client, getLogger(), configuration_);
    decorator_->init(status_);
    // Records the state and enables nothing itself, so that a later start() does not enable the
    // connection a second time.
    if (configuration_.getEnableConnectionOption()) {
        connectionState_ = 1;
    }
}

// The state is 0 at first, 1 while the connection is enabled and 2 after a stop. Repeated calls
// therefore do nothing, and so does a stop() before the first start. The decorator has to exist,
// so init() must have run.
void BrokerLink::start()
{
    if (connectionState_ != 1) {
        decorator_->enableConnection(true);
        connectionState_ = 1;
    }
}

void BrokerLink::stop()
{
    if (connectionState_ == 1) {
        decorator_->enableConnection(false);
        connectionState_ = 2;
    }
}

// May be called twice or after an init() that failed early: a missing decorator is skipped, and an
// empty client id means that there is nothing to release.
void BrokerLink::shutdown()
{
    if (decorator_) {
        decorator_->shutdown();
        // The worker delivers to the proxies: it has ended before they go.
        decorator_->waitForWorker();
    }
    std::vector<std::shared_ptr<BaseProxy>> proxies;
    {
        Poco::Mutex::ScopedLock lock(proxyMutex_);
        // Moved out first, so the proxies are destroyed without holding proxyMutex_.
        proxies.swap(proxies_);
    }
    proxies.clear();
    decorator_.reset();
    if (!mqttClientId_.empty()) {
        // Takes the same three values as the acquire. Clearing the id afterwards keeps a second
        // call from releasing it again.
        ClientIdRegistry::release(clientId_.toString(), configuration_.getConnectOptions().serverURIs.front(),
                                  configuration_.getServiceName());
        mqttClientId_.clear();
    }
}

void BrokerLink::append(std::shared_ptr<BaseProxy> proxy)
{
    Poco::Mutex::ScopedLock lock(proxyMutex_);
    proxies_.push_back(std::move(proxy));
}

// Returns a copy, so a caller can go through it without the lock; its shared pointers keep proxies
// alive that are removed meanwhile.
std::vector<std::shared_ptr<BaseProxy>> BrokerLink::bindings() const
{
    Poco::Mutex::ScopedLock lock(proxyMutex_);
    return proxies_;
}

bool BrokerLink::isWildCard(std::string const& topic) const
{
    // Looks for the two MQTT wildcards anywhere in the text: "plant/+/temp" and "plant/#" match,
    // "plant/temp" does not.
    return topic.find_first_of("#+") != std::string::npos;
}

void BrokerLink::resetResources(std::vector<Resource> const& resources, ServiceArgs const&)
{
    std::vector<std::shared_ptr<BaseProxy>> old;
    {
        Poco::Mutex::ScopedLock lock(proxyMutex_);
        old.swap(proxies_);
    }
    // The old bindings end before new ones are made, or a stream could be bound twice for a while.
    // If a look-up below throws, no new binding is made and the service is left with none.
    old.clear();
    // The look-ups as one unit under the repository's mutex (recursive: they take it again on this
    // thread). The bindings come after it: subscribing takes a stream's lock, under which a
    // delivering thread may look streams up in the repository, the other order.
    Binds binds;
    streamRepository_->runAtomically([&] {
        for (Resource const& resource : resources) {
            resolveResource(resource, binds);
        }
    });
    for (auto const& bind : binds) {
        bind();
    }
}

// Looks up one resource and queues its bindings without making them. Without a topic, the
// element's name is the topic. For element "a" and topic "plant/#", the wildcard is kept apart and
// the plain topic becomes "a". An element that is neither a stream nor a group ends the look-up
// with an exception.
void BrokerLink::resolveResource(Resource const& resource, Binds& binds)
{
    IStream* stream = streamRepository_->getPtr(resource.element);
    std::string topic = resource.topic.empty() ? resource.element : resource.topic;
    std::string wildcardTopic;
    if (isWildCard(topic)) {
        wildcardTopic = topic;
        topic = resource.element;
    }
    if (stream != nullptr) {
        // The resource and topic are copied, as the function runs after this call has returned;
        // the stream is held by plain pointer and has to live until then.
        binds.push_back([this, resource, topic, stream] {
            addResource(resource.element, topic, resource.qos, resource.retained, resource.writeOnly,
                        resource.rule, resource.serializer, *stream);
        });
    } else {
        StreamGroup* group = streamRepository_->GetGroupPtr(resource.element);
        if (group == nullptr) {
            if (getLogger().error()) {
                getLogger().error("Could not create proxy for stream/group '" + resource.element +
                                  "'. Reason: Stream/group does not exist.");
            }
            throw core::streamcore::ItemNotFoundException(resource.element);
        }
        // The resource's plain topic is not passed on: the streams of a group use their own paths
        // as topics.
        resolveGroup(resource.element, resource.qos, resource.retained, resource.writeOnly, resource.rule,
                     resource.serializer, *group, binds);
    }
    // Queued after the plain binding because addHandlerProxy() removes the bindings of the same
    // stream name. For a single stream the wildcard binding is thus the one that stays.
    if (!wildcardTopic.empty()) {
        binds.push_back([this, resource, wildcardTopic] {
            addHandlerProxy(resource.element, wildcardTopic, resource.qos, resource.retained, resource.rule,
                            resource.serializer);
        });
    }
}

// Checks the arguments before anything is built, so a refused call leaves the list as it was.
void BrokerLink::addResource(std::string const& streamName, std::string const& topic, int qos, bool retained,
                             bool writeOnly, std::string const& rule, std::string const& pipeline,
                             IStream& stream)
{
    if (streamName.empty()) {
        throw std::invalid_argument("brokerlink::AddResource: stream name is empty");
    }
    if (topic.empty()) {
        throw std::invalid_argument("brokerlink::AddResource: topic is empty");
    }
    checkQos(qos, "brokerlink::AddResource: invalid topic_qos");
    MQTTProxyParams params;
    params.bind(streamName, topic, qos, retained, writeOnly, pipeline);
    params.rule = rule;
    append(std::make_shared<Proxy>(clientId_, stream, *decorator_, params, serializers_, getLogger()));
}

void BrokerLink::addResource(std::string const& groupPath, int qos, bool retained, bool writeOnly,
                             std::string const& rule, std::string const& pipeline, StreamGroup& group)
{
    // The whole tree is looked up before the first binding is made, so a missing stream leaves no
    // half-bound group.
    Binds binds;
    resolveGroup(groupPath, qos, retained, writeOnly, rule, pipeline, group, binds);
    for (auto const& bind : binds) {
        bind();
    }
}

// Walks down the group and queues one binding for each stream, with its path as both name and
// topic. With '.' as separator, group "plant" holding stream "temp" and subgroup "line" with
// stream "speed" gives "plant.temp" and "plant.line.speed".
void BrokerLink::resolveGroup(std::string const& groupPath, int qos, bool retained, bool writeOnly,
                              std::string const& rule, std::string const& pipeline, StreamGroup& group,
                              Binds& binds)
{
    std::string const separator(1, streamRepository_->groupSeparator());
    for (std::string const& name : group.ListItemNames()) {
        IStream* stream = group.getPtr(name);
        if (stream == nullptr) {
            throw core::streamcore::ItemNotFoundException("Stream with name " + name +
                                                          " does not exist in group " + group.GetFullName());
        }
        std::string const path = groupPath + separator + name;
        // Captures copies, since the function outlives this call and the references it was given.
        // The stream itself is not copied, just its pointer.
        binds.push_back([=] { addResource(path, path, qos, retained, writeOnly, rule, pipeline, *stream); });
    }
    for (std::string const& name : group.ListGroupNames()) {
        // The shared pointer keeps the subgroup alive while the recursion reads it.
        std::shared_ptr<StreamGroup> const sub = group.FindGroup(name).lock();
        if (!sub) {
            throw core::streamcore::GroupNotFoundException("could not find group with name " + name + ".");
        }
        resolveGroup(groupPath + separator + name, qos, retained, writeOnly, rule, pipeline, *sub, binds);
    }
}

// Serves a concrete topic that arrived through a wildcard, as validateAndAddProxies() passes it
// on.
void BrokerLink::addResource(HandlerProxyParams& params, IStream& stream)
{
    if (params.topic.empty()) {
        throw std::invalid_argument("brokerlink::AddResource: topic is empty");
    }
    checkQos(params.topicQos, "brokerlink::AddResource: invalid topic_qos");
    append(std::make_shared<Proxy>(clientId_, stream, *decorator_, params, serializers_, getLogger()));
}

void BrokerLink::addHandlerProxy(std::string const& streamName, std::string const& wildcardTopic, int qos,
                                 bool retained, std::string const& rule, std::string const& pipeline)
{
    if (wildcardTopic.empty()) {
        throw std::invalid_argument("brokerlink::addHandlerResource: wildcard topic is empty");
    }
    checkQos(qos, "brokerlink::addHandlerResource: invalid topicQos");
    IStream* stream = streamRepository_->getPtr(streamName);
    if (stream != nullptr) {
        // Drops the plain bindings of this stream, so that it is left with the wildcard one.
        // Called without proxyMutex_, which removeResource() takes itself.
        removeResource(streamName);
    } else if (auto members = memberStreams_.lock()) {
        stream = members->getPtr("rawStream");
    }
    if (stream == nullptr) {
        throw std::runtime_error("brokerlink::addHandlerResource: stream not found");
    }
    MQTTProxyParams params;
    // The stream's name fills the topic field and the pattern goes into wildcardTopic;
    // serialization relies on this and looks at the wildcard first.
    params.bind(streamName, streamName, qos, retained, false, pipeline);
    params.rule = rule;
    params.wildcardTopic = wildcardTopic;
    append(std::make_shared<HandlerProxy>(
        clientId_, *stream, *decorator_, *streamRepository_, *streamTypeRepository_, params, serializers_,
        Poco::delegate(this, &BrokerLink::validateAndAddProxies), getLogger()));
}

// Receives a concrete topic from a HandlerProxy and makes sure that a stream and a binding of that
// name exist. An existing binding is kept and may be given the payload.
void BrokerLink::validateAndAddProxies(HandlerProxyParams& params)
{
    IStream* stream = streamRepository_->getPtr(params.topic);
    if (stream == nullptr) {
        // Limits how many streams outside senders can create by inventing topics. With a maximum
        // of 2, the third unknown topic is refused, while topics that already have a stream are
        // still served. The count does not go down when a binding is removed.
        if (createdWildcardStreams_ >= configuration_.getMaxWildcardStreams()) {
            params.refused = true;
            return;
        }
        stream = streamRepository_->add(params.topic, new HistoryStream(params.streamType, 1));
        ++createdWildcardStreams_;
    }
    std::shared_ptr<BaseProxy> bound;
    {
        Poco::Mutex::ScopedLock lock(proxyMutex_);
        for (auto const& proxy : proxies_) {
            if (proxy->streamName() == params.topic) {
                // The shared pointer keeps the proxy alive after the lock is released, even if
                // another thread removes it from the list.
                bound = proxy;
                break;
            }
        }
    }
    if (!bound) {
        addResource(params, *stream);
        return;
    }
    // A binding of the wildcard's own making receives through it; any other has its own delegate.
    auto const* made = dynamic_cast<Proxy const*>(bound.get());
    if (made != nullptr && made->receivesThroughWildcard()) {
        bound->notifyNewDataArrived(params.payload);
    }
}

// Compares whole names: removing "plant" leaves "plant.temp" bound, and a name without a binding
// changes nothing.
void BrokerLink::removeResource(std::string const& streamName)
{
    std::vector<std::shared_ptr<BaseProxy>> removed;
    Poco::Mutex::ScopedLock lock(proxyMutex_);
    for (auto const& proxy : proxies_) {
        if (proxy->streamName() == streamName) {
            proxy->unsubscribe();
            break;
        }
    }
    for (auto it = proxies_.begin(); it != proxies_.end();) {
        if ((*it)->streamName() == streamName) {
            // Holds the proxy beyond the erase, so its destructor does not run in the middle of
            // the loop.
            removed.push_back(*it);
            it = proxies_.erase(it);
        } else {
            ++it;
        }
    }
    removed.clear();
}

void BrokerLink::addResource(StreamGroup&, Inputs const& inputs, Outputs const&)
{
    Sample const sample = parameters(inputs, "addResource");
    std::string const streamName = text(sample, "stream_name");
    int const qos = sample.GetInt32(sample.EntryId("topic_qos"), 0);
    bool const retained = sample.GetBool(sample.EntryId("retained"), 0);
    bool const writeOnly = sample.GetBool(sample.EntryId("is_write_only"), 0);
    std::string const rule = text(sample, "rule");
    std::string topic;
    std::string pipeline;
    // Version 1.0.0 is taken to lack these two entries, so they are not read there and the
    // defaults below apply. parameters() has already checked inputs[0].
    if (inputs[0]->streamType()->GetVersion() > Version(1, 0, 0)) {
        topic = text(sample, "topic");
        pipeline = text(sample, "pipeline");
    }
    if (topic.empty()) {
        topic = streamName;
    }
    if (pipeline.empty()) {
        pipeline = "Standard";
    }
    // Looks for a stream alone; unlike in the configuration, a group name is not resolved here.
    IStream& stream = streamRepository_->get(streamName);
    addResource(streamName, topic, qos, retained, writeOnly, rule, pipeline, stream);
}

void BrokerLink::removeResource(StreamGroup&, Inputs const& inputs, Outputs const&)
{
    removeResource(text(parameters(inputs, "removeResource"), "stream_name"));
}

void BrokerLink::startMethod(StreamGroup&, Inputs const&, Outputs const&)
{
    start();
}

void BrokerLink::stopMethod(StreamGroup&, Inputs const&, Outputs const&)
{
    stop();
}

// A function is known by its method name and input stream. The same method can be registered for
// another stream, but a second registration that differs just in rule or output stream is refused
// with a warning and the first stays.
void BrokerLink::registerFunction(StreamGroup&, Inputs const& inputs, Outputs const&)
{
    Sample const sample = parameters(inputs, "registerFunction");
    std::string const methodName = text(sample, "MethodName");
    std::string const rule = text(sample, "SubscriptionRule");
    std::string const inputStream = text(sample, "InputStreamName");
    std::string const outputStream = text(sample, "OutputStreamName");
    auto const key = std::make_pair(methodName, inputStream);
    {
        // An early check that saves building a wrapper for a known key. It decides nothing for
        // good, as another thread can register the key once the lock is gone.
        Poco::Mutex::ScopedLock lock(functionMutex_);
        if (functions_.count(key) != 0) {
            if (getLogger().warning()) {
                getLogger().warning("brokerlink::registerFunction: function already registered");
            }
            return;
        }
    }
    // Built outside the lock: a registration run from a wrapper must not wait for one that waits
    // for this stream.
    auto wrapper = std::make_shared<MethodWrapper>(
        MethodWrapper::input{streamRepository_, members_, methodName, inputStream, rule, outputStream});
    {
        Poco::Mutex::ScopedLock lock(functionMutex_);
        // Settles the race: emplace() does not overwrite, so the thread that comes second finds
        // its wrapper unused.
        if (functions_.emplace(key, wrapper).second) {
            return;
        }
        if (getLogger().warning()) {
            getLogger().warning("brokerlink::registerFunction: function already registered");
        }
    }
    // The unused wrapper ends here, after the lock has been released.
    wrapper.reset();
}

// Rule and output stream play no part in the search, and an unknown pair is ignored.
void BrokerLink::unregisterFunction(StreamGroup&, Inputs const& inputs, Outputs const&)
{
    Sample const sample = parameters(inputs, "unregisterFunction");
    auto const key = std::make_pair(text(sample, "MethodName"), text(sample, "InputStreamName"));
    std::shared_ptr<MethodWrapper> removed;
    {
        Poco::Mutex::ScopedLock lock(functionMutex_);
        auto const found = functions_.find(key);
        if (found == functions_.end()) {
            return;
        }
        // Takes a reference before the erase, so that the wrapper is destroyed at the end of the
        // method and not under functionMutex_.
        removed = found->second;
        functions_.erase(found);
    }
    removed.reset();
}

// Writes the proxies as they are now, so bindings made at run time are saved with the configured
// ones. The lock is held for the whole walk to keep the list from changing.
void BrokerLink::serialize(INode& node) const
{
    configuration_.serializeConfiguration(node);
    core::serialization::NodeRef root(&node);
    core::serialization::NodeRef section = root.AddNode("Proxies", 1);
    core::serialization::Serializer<core::serialization::NodeRef> const serializer;
    Poco::Mutex::ScopedLock lock(proxyMutex_);
    for (auto const& proxy : proxies_) {
        serializer.Serialize(section.AddNode("Proxy", 1), *proxy, core::serialization::Optional(),
                             core::serialization::StandardErrorHandler());
    }
}

} // namespace arvolt

namespace arvolt {
namespace core {
namespace serialization {

template <>
void Serializer<NodeRef>::SerializePrivate<BaseProxy>(NodeRef node, BaseProxy const& proxy,
                                                      SerializationResult& result) const
{
    auto write = [this, &node](std::string const& key, auto const& value) {
        Serialize(node.AddNode(key, 2), value, Optional(), StandardErrorHandler());
    };
    write("QoS", proxy.topicQos());
    write("Retained", proxy.retained());
    write("WriteOnly", proxy.writeOnly());
    write("Element", proxy.streamName());
    // A wildcard proxy has its stream's name as plain topic, so the pattern must be tested first
    // or it would be lost. A topic equal to the stream's name is left out, as resolveResource()
    // restores it: stream "a" with topic "a" writes no Topic, with topic "x" it writes "x".
    if (!proxy.wildcardTopic().empty()) {
        write("Topic", proxy.wildcardTopic());
    } else if (proxy.topic() != proxy.streamName()) {
        write("Topic", proxy.topic());
    }
    write("Rule", proxy.ruleExpression());
    write("Serializer", proxy.pipelineName());
    result.status = SerializationResult::Success;
}

} // namespace serialization
} // namespace core
} // namespace arvolt

ARVOLT_SERVICE_BUNDLE_MANIFEST(arvolt::BrokerLink, arvolt::BrokerLinkStreamTypeManager,
                               "arvolt::BrokerLinkBundleActivator")
