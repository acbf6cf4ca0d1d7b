#pragma once

#include "BaseProxy.h"
#include "ProxyParams.h"

#include <arvolt/service/ServiceForward.h>

#include <IoT/MQTT/MQTTClient.h>

#include <Poco/AbstractDelegate.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace arvolt {

class MQTTClientDecorator;
class SerializerRepository;

// Binds a wildcard topic: each received topic feeds a stream of that name inside the binding's
// group, creates one of a matching type, or lands in the binding's own stream (else raw).
class HandlerProxy : public BaseProxy
{
public:
    HandlerProxy(Poco::UUID const& senderId, IStream& stream, MQTTClientDecorator& decorator,
                 core::streamcore::StreamRepository& streamRepository,
                 core::streamcore::StreamTypeRepository& streamTypeRepository, MQTTProxyParams const& params,
                 SerializerRepository const& serializers,
                 Poco::AbstractDelegate<HandlerProxyParams> const& proxyRequest, Poco::Logger& logger);
    ~HandlerProxy() override;

    void onDataAvailable(void const* sender, IoT::MQTT::MessageArrivedEvent const& event);
    bool validateTopic(std::string const& topic) const;
    std::vector<std::string> parseWildcardTopic() const;
    bool verifyTypeAndCreateStream(std::string const& topic, int qos, bool retained,
                                   std::string const& payload);
    void updateAsRawData(std::string const& payload);

    void sendData(std::vector<char> const&) override {}
    void sendData(std::vector<char>&&) override {}
    void init() override {}

private:
    // Whether a received topic, read as a stream path, lies inside the binding's group.
    bool insideGroup(std::string const& topic) const;
    void warnOnce(std::string const& topic, std::string const& why);
    HandlerProxyParams request(std::string const& topic, int qos, bool retained,
                               std::string const& payload) const;

    MQTTClientDecorator& decorator_;
    core::streamcore::StreamRepository& streamRepository_;
    SampleDuplexPipeline* rawPipeline_;
    std::unique_ptr<Poco::AbstractDelegate<HandlerProxyParams>> proxyRequest_;
    core::streamcore::StreamTypeRepository& streamTypeRepository_;
    std::set<std::string> warned_;
};

} // namespace arvolt
