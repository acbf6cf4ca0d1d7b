#pragma once

#include "BaseProxy.h"
#include "ProxyParams.h"

#include <IoT/MQTT/MQTTClient.h>

namespace arvolt {

class MQTTClientDecorator;
class SerializerRepository;

// Binds a stream to one exact topic in both directions (only outwards when write-only).
class Proxy : public BaseProxy
{
public:
    Proxy(Poco::UUID const& senderId, IStream& stream, MQTTClientDecorator& decorator,
          MQTTProxyParams const& params, SerializerRepository const& serializers, Poco::Logger& logger);
    // A binding a wildcard binding made for one of its topics: it pushes the payload of the request
    // into the stream and receives later messages through the wildcard binding, not from the
    // decorator's event. It is made inside a delegate of that event, and registering on the event
    // there would take the event's mutex under the delegate's, the order a removal takes reversed.
    Proxy(Poco::UUID const& senderId, IStream& stream, MQTTClientDecorator& decorator,
          HandlerProxyParams& params, SerializerRepository const& serializers, Poco::Logger& logger);
    ~Proxy() override;

    void onDataAvailable(void const* sender, IoT::MQTT::MessageArrivedEvent const& event);
    bool receivesThroughWildcard() const { return throughWildcard_; }
    void sendData(std::vector<char> const& bytes) override;
    void sendData(std::vector<char>&& bytes) override;
    void init() override {}

private:
    Proxy(Poco::UUID const& senderId, IStream& stream, MQTTClientDecorator& decorator,
          MQTTProxyParams const& params, SerializerRepository const& serializers, Poco::Logger& logger,
          bool throughWildcard);
    void attach();

    MQTTClientDecorator& decorator_;
    bool const throughWildcard_;
};

} // namespace arvolt
