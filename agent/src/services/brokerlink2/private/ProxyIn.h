#pragma once

#include "IProxy.h"

#include <arvolt/streamcore/PushNewSampleRawDeserialization.h>

#include <memory>

namespace arvolt {
namespace mqtt2 {

// Pushes every message of its topic into its stream, the whole payload as entry 0.
class ProxyIn : public IProxy
{
public:
    ProxyIn(Poco::Logger& logger, StreamRepository& streams, ConnectTask& connectTask,
            Binding const& binding);

    void shutdown() override;
    void onMessageArrived(IoT::MQTT::MessageArrivedEvent const& event) override;
    void onStreamChanged(void const* sender, core::streamcore::SubscriptionArgs& args) override;

private:
    std::unique_ptr<PushNewSampleRawDeserialization> transform_;
};

} // namespace mqtt2
} // namespace arvolt
