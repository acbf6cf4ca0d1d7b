#pragma once

#include "ConfigurationParser.h"
#include "ProxyParams.h"
#include "SerializerRepository.h"

#include <arvolt/service/NativeMethodService.h>
#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServiceStatusHelper.h>

#include <Poco/Mutex.h>
#include <Poco/UUID.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {

class BaseProxy;
class MQTTClientDecorator;
class MemberRepository;
class MethodWrapper;

// The MQTT connector: one broker connection, bindings of streams to topics in named payload
// forms, and methods that add and remove bindings, switch the connection and let samples of any
// stream run these methods.
class BrokerLink : public NativeMethodService
{
public:
    explicit BrokerLink(Poco::Logger& logger);
    ~BrokerLink() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;
    void serialize(INode& node) const override;
    virtual void addResource(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    virtual void removeResource(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);

    void start();
    void stop();
    void addResource(std::string const& streamName, std::string const& topic, int qos, bool retained,
                     bool writeOnly, std::string const& rule, std::string const& pipeline, IStream& stream);
    void addResource(std::string const& groupPath, int qos, bool retained, bool writeOnly,
                     std::string const& rule, std::string const& pipeline, StreamGroup& group);
    void addResource(HandlerProxyParams& params, IStream& stream);
    void addHandlerProxy(std::string const& streamName, std::string const& wildcardTopic, int qos,
                         bool retained, std::string const& rule, std::string const& pipeline);
    void validateAndAddProxies(HandlerProxyParams& params);
    void removeResource(std::string const& streamName);
    bool isWildCard(std::string const& topic) const;
    void resetResources(std::vector<Resource> const& resources, ServiceArgs const& args);
    // The bindings still to make, each with its stream looked up.
    using Binds = std::vector<std::function<void()>>;
    // One resource's streams, looked up under the stream repository's mutex; the bindings are made
    // after it is released, as a binding takes each stream's lock.
    void resolveResource(Resource const& resource, Binds& binds);
    void resolveGroup(std::string const& groupPath, int qos, bool retained, bool writeOnly,
                      std::string const& rule, std::string const& pipeline, StreamGroup& group, Binds& binds);

    // The bindings, in creation order.
    std::vector<std::shared_ptr<BaseProxy>> bindings() const;
    std::string const& mqttClientId() const { return mqttClientId_; }

private:
    void setMQTTClient();
    void startMethod(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void stopMethod(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void registerFunction(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void unregisterFunction(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void append(std::shared_ptr<BaseProxy> proxy);

    std::shared_ptr<MQTTClientDecorator> decorator_;
    std::vector<std::shared_ptr<BaseProxy>> proxies_;
    Poco::UUID clientId_;
    mutable Poco::Mutex proxyMutex_;
    std::weak_ptr<StreamGroup> memberStreams_;
    core::streamcore::StreamRepository* streamRepository_;
    StreamTypeRepository* streamTypeRepository_;
    SerializerRepository serializers_;
    MemberRepository* members_;
    ConfigurationParser configuration_;
    ServiceStatusHelper status_;
    int connectionState_;
    Poco::Mutex functionMutex_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<MethodWrapper>> functions_;
    std::string mqttClientId_;
    unsigned createdWildcardStreams_;
    // Entered once a connection uses TLS: set up for nothing, OpenSSL costs the agent 2 MB resident.
    bool openSslEntered_ = false;
};

} // namespace arvolt

namespace arvolt {
namespace core {
namespace serialization {

// One binding as a resource entry, its payload form as "Serializer".
template <>
void Serializer<NodeRef>::SerializePrivate<BaseProxy>(NodeRef, BaseProxy const&, SerializationResult&) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
