#pragma once

#include "Binding.h"
#include "Configuration.h"
#include "ConnectTask.h"
#include "IProxy.h"
#include "MQTTClientImpl.h"
#include "MethodWrapper.h"
#include "ReceiveTask.h"

#include <arvolt/service/NativeMethodService.h>
#include <arvolt/service/ServiceForward.h>

#include <Poco/Mutex.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace arvolt {

class MemberRepository;

// The second MQTT connector: streams bound to topics one direction each, the bytes of entry 0 as
// payload, and methods that add and remove bindings, switch the connection and let samples of any
// stream run these methods.
class BrokerLink2Private : public NativeMethodService
{
public:
    using Proxies = std::vector<std::shared_ptr<mqtt2::IProxy>>;

    explicit BrokerLink2Private(Poco::Logger& logger);
    ~BrokerLink2Private() override;

    void setMembers(MemberRepository& members, StreamTypeRepository const& types) override;
    void preInit(INode const& node, ServiceArgs const& args) override;
    void init(INode const& node, ServiceArgs const& args) override;
    void shutdown() override;
    void serialize(INode& node) const override;
    virtual void start(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    virtual void stop(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);

    void addResource(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void removeResource(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void registerMethod(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);
    void unregisterMethod(StreamGroup& group, Inputs const& inputs, Outputs const& outputs);

    void addResource(mqtt2::Binding const& binding);
    // The binding of the removed proxy; "Resource not found" when there is none.
    mqtt2::Binding removeResource(mqtt2::Binding const& binding);
    mqtt2::Binding getBinding(core::streamcore::Sample const& sample) const;
    Proxies& getResource(mqtt2::DIRECTION direction);
    void onDataAvailable(void const* sender, IoT::MQTT::MessageArrivedEvent const& event);
    void shutdown(Proxies& proxies);

    std::string const& mqttClientId() const { return clientId_; }
    mqtt2::Configuration const& configuration() const { return configuration_; }
    std::size_t methodWrapperCount() const;

private:
    // Throws when a binding added at run time names a stream of the agent's own.
    void checkNotBuiltIn(std::string const& streamName) const;
    // The method's change of the binding its input names, told into its result stream behind the
    // group's name, or logged when the call names no result stream.
    void changeResource(StreamGroup& group, Inputs const& inputs, Outputs const& outputs,
                        std::string const& method, std::function<void(mqtt2::Binding const&)> const& change);
    void releaseClientId();

    std::shared_ptr<mqtt2::MQTTClientImpl> client_;
    Proxies inbound_;
    Proxies outbound_;
    mqtt2::Configuration configuration_;
    mqtt2::ConnectTask connectTask_;
    mqtt2::ReceiveTask receiveTask_;
    core::streamcore::StreamRepository* streams_;
    MemberRepository* members_;
    mutable Poco::Mutex proxiesMutex_; // recursive: a delivery may add or remove a binding
    mutable Poco::Mutex methodsMutex_;
    std::vector<std::shared_ptr<mqtt2::MethodWrapper>> methods_;
    std::string agentId_;
    std::string clientId_;
};

} // namespace arvolt
