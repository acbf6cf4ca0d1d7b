#pragma once

#include "ConnectOptions.h"
#include "TestBroker.h"

#include <arvolt/brokerkit/MqttBrokerService.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <IoT/MQTT/MQTTClient.h>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Process.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace mqtt2test {

using brokertest::uniqueId;

inline IoT::MQTT::Message message(std::string const& payload, int qos)
{
    IoT::MQTT::Message m;
    m.payload = payload;
    m.qos = qos;
    return m;
}

// Short intervals: a publish waits at most 11 one-second slices.
inline arvolt::mqtt2::ConnectOptions quickOptions(std::string const& uri)
{
    arvolt::mqtt2::ConnectOptions options;
    options.serverURI = uri;
    options.ConnectTimeout = 5;
    options.KeepAliveInterval = 5;
    options.RetryInterval = 5;
    return options;
}

// A mosquitto that the test can kill and start again on the same loopback port.
class RestartableBroker
{
public:
    RestartableBroker() : port_(brokertest::freePort())
    {
        configure("");
        process_ = std::make_unique<arvolt::MqttBrokerService>(dir_.path("mosquitto.conf"));
        start();
    }

    // Lines added to the configuration from the next start on.
    void configure(std::string const& extraLines)
    {
        std::ofstream(dir_.path("mosquitto.conf"))
            << "user root\nlistener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
            << extraLines;
    }

    void start()
    {
        if (!process_->start() || !arvolt::testsupport::waitUntil([this] { return accepts(); })) {
            throw std::runtime_error("mosquitto did not start");
        }
    }
    ~RestartableBroker() { kill(); }
    RestartableBroker(RestartableBroker const&) = delete;
    RestartableBroker& operator=(RestartableBroker const&) = delete;

    void kill() { process_->stop(); }

    std::uint16_t port() const { return port_; }
    std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

private:
    bool accepts() const
    {
        try {
            Poco::Net::StreamSocket probe(Poco::Net::SocketAddress("127.0.0.1", port_));
            return true;
        } catch (...) {
            return false;
        }
    }

    arvolt::testsupport::TempDir dir_;
    std::uint16_t port_;
    std::unique_ptr<arvolt::MqttBrokerService> process_;
};

} // namespace mqtt2test
