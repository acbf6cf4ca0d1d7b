/*
 * Carries data between one stream and one exact topic through the shared decorator. Construction
 * ends by attaching to the decorator's event, the stream and the broker topic, and destruction
 * undoes these in the same order. Incoming payloads go to the stream through notifyNewDataArrived;
 * outgoing bytes become a message with the binding's QoS and retained flag.
 */
#include "Proxy.h"

#include "MQTTClientDecorator.h"
#include "SerializerRepository.h"

#include <Poco/Delegate.h>

namespace arvolt {

Proxy::Proxy(Poco::UUID const& senderId, IStream& stream, MQTTClientDecorator& decorator,
             MQTTProxyParams const& params, SerializerRepository const& serializers, Poco::Logger& logger)
    : Proxy(senderId, stream, decorator, params, serializers, logger, false)
{
}

Proxy::Proxy(Poco::UUID const& senderId, IStream& stream, MQTTClientDecorator& decorator,
             HandlerProxyParams& params, SerializerRepository const& serializers, Poco::Logger& logger)
    : Proxy(senderId, stream, decorator, static_cast<MQTTProxyParams const&>(params), serializers, logger,
            true)
{
    // The message that caused this binding does not come through the event, so its payload is
    // pushed here, after the delegated constructor has finished attaching.
    notifyNewDataArrived(params.payload);
}

Proxy::Proxy(Poco::UUID const& senderId, IStream& stream, MQTTClientDecorator& decorator,
             MQTTProxyParams const& params, SerializerRepository const& serializers, Poco::Logger& logger,
             bool throughWildcard)
    : BaseProxy(senderId, stream, params.streamName, params.writeOnly, params.rule,
                serializers.get(params.pipeline), params.topic, params.topicQos, params.retained, logger, ""),
      decorator_(decorator), throughWildcard_(throughWildcard)
{
    setPipelineName(params.pipeline);
    // Comes last because messages can arrive on the decorator's worker thread as soon as the
    // delegate is registered.
    attach();
}

void Proxy::attach()
{
    if (!throughWildcard_) {
        decorator_.messageArrived += Poco::delegate(this, &Proxy::onDataAvailable);
    }
    subscribe();
    // A write-only binding makes no broker subscription, and the destructor tests the same flag so
    // that the calls stay paired.
    if (!writeOnly_) {
        decorator_.subscribe(topic_, topicQos_);
    }
}

Proxy::~Proxy()
{
    // The delegate first: a delivery still running ends before the flag it reads changes.
    if (!throughWildcard_) {
        decorator_.messageArrived -= Poco::delegate(this, &Proxy::onDataAvailable);
    }
    unsubscribe();
    if (!writeOnly_) {
        decorator_.unsubscribe(topic_);
    }
}

void Proxy::onDataAvailable(void const*, IoT::MQTT::MessageArrivedEvent const& event)
{
    // The event is raised for every message of the decorator, so each proxy picks out its own by
    // exact, case-sensitive comparison.
    if (event.topic == topic_) {
        notifyNewDataArrived(event.message.payload);
    }
}

void Proxy::sendData(std::vector<char> const& bytes)
{
    IoT::MQTT::Message message;
    message.payload.assign(bytes.begin(), bytes.end());
    message.qos = topicQos_;
    message.retained = retained_;
    decorator_.publishMessage(topic_, message);
}

void Proxy::sendData(std::vector<char>&& bytes)
{
    IoT::MQTT::Message message;
    // Moves the buffer into binaryPayload without copying it, whereas the const overload copies
    // the bytes into payload.
    message.binaryPayload = std::move(bytes);
    message.qos = topicQos_;
    message.retained = retained_;
    decorator_.publishMessage(topic_, message);
}

} // namespace arvolt
