/*
 * Feeds a topic into a stream: construction asks the connection task for the topic, an arriving
 * message is deserialized into the stream as a sample, and shutdown gives the topic up again.
 */
#include "ProxyIn.h"

#include "ConnectTask.h"

#include <arvolt/streamcore/TransformData.h>

#include <utilh/memstream.h>

#include <Poco/Format.h>

namespace arvolt {
namespace mqtt2 {

ProxyIn::ProxyIn(Poco::Logger& logger, StreamRepository& streams, ConnectTask& connectTask,
                 Binding const& binding)
    : IProxy(logger, streams, connectTask, binding),
      transform_(std::make_unique<PushNewSampleRawDeserialization>())
{
    connectTask_->subscribe(binding_.Topic, binding_.QoS);
}

void ProxyIn::shutdown()
{
    connectTask_->unsubscribe(binding_.Topic);
}

void ProxyIn::onMessageArrived(IoT::MQTT::MessageArrivedEvent const& event)
{
    std::string const payload = event.message.payload;
    // The stream reads from the local string's buffer, which has to outlive the transform. Passing
    // the size keeps zero bytes inside the payload.
    utilh::imemstream in(payload.data(), payload.size());
    // The sample is pushed under callerId_, by which an outbound proxy on the same stream
    // recognises it and does not send it back.
    SampleDeserializationData data{in, *stream_, agentId_, callerId_};
    TransformResult const result = transform_->transform(data);
    // A failed transform is only logged, so the receive thread goes on with the next message.
    if (result.status == TransformResult::Failed && logger_.error()) {
        logger_.error(Poco::format("Could not add received sample to stream '%s'. Reason: '%s'",
                                   binding_.Stream, result.message));
    }
}

void ProxyIn::onStreamChanged(void const*, core::streamcore::SubscriptionArgs&)
{
    if (logger_.error()) {
        logger_.error("ProxyIn::onStreamChanged this function must not be executed.");
    }
}

} // namespace mqtt2
} // namespace arvolt
