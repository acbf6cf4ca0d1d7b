#pragma once

#include "IProxy.h"

namespace arvolt {
namespace mqtt2 {

// Publishes the bytes of entry 0 of every change of its stream, on the pushing thread; changes made
// under its own caller id are not sent back.
class ProxyOut : public IProxy
{
public:
    ProxyOut(Poco::Logger& logger, StreamRepository& streams, ConnectTask& connectTask,
             Binding const& binding);

    void shutdown() override;
    void onMessageArrived(IoT::MQTT::MessageArrivedEvent const& event) override;
    void onStreamChanged(void const* sender, core::streamcore::SubscriptionArgs& args) override;
};

} // namespace mqtt2
} // namespace arvolt
