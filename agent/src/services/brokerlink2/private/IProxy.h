#pragma once

#include "Binding.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <IoT/MQTT/MQTTClient.h>

#include <Poco/Logger.h>
#include <Poco/UUID.h>

#include <string>

namespace arvolt {

namespace mqtt2 {

class ConnectTask;

// One binding of a stream to a topic in one direction. Its caller id is the name-based id of
// stream name and topic under the agent's UUID, the same for both directions, so that an outbound
// proxy recognises what an inbound one of the same binding has just pushed.
class IProxy
{
public:
    using StreamRepository = core::streamcore::StreamRepository;

    // Throws ItemNotFoundException, logged, when the stream does not exist.
    IProxy(Poco::Logger& logger, StreamRepository& streams, ConnectTask& connectTask, Binding const& binding);
    virtual ~IProxy();
    IProxy(IProxy const&) = delete;
    IProxy& operator=(IProxy const&) = delete;

    virtual void shutdown() = 0;
    virtual void onMessageArrived(IoT::MQTT::MessageArrivedEvent const& event) = 0;
    virtual void onStreamChanged(void const* sender, core::streamcore::SubscriptionArgs& args) = 0;

    std::string const& streamName() const { return binding_.Stream; }
    std::string const& topic() const { return binding_.Topic; }
    Binding const& binding() const { return binding_; }

protected:
    Poco::Logger& logger_;
    StreamRepository& streams_;
    Binding binding_;
    Poco::UUID agentId_;
    IStream* stream_;
    ConnectTask* connectTask_;
    CallerId callerId_;
};

} // namespace mqtt2
} // namespace arvolt
