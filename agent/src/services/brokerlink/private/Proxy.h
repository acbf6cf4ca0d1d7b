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
    // Also pushes the payload of the request into the stream.
    Proxy(Poco::UUID const& senderId, IStream& stream, MQTTClientDecorator& decorator,
          HandlerProxyParams& params, SerializerRepository const& serializers, Poco::Logger& logger);
    ~Proxy() override;

    void onDataAvailable(void const* sender, IoT::MQTT::MessageArrivedEvent const& event);
    void sendData(std::vector<char> const& bytes) override;
    void sendData(std::vector<char>&& bytes) override;
    void init() override {}

private:
    void attach();

    MQTTClientDecorator& decorator_;
};

} // namespace arvolt
