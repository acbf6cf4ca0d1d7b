#pragma once

#include <Poco/Pipe.h>

#include <memory>
#include <string>

namespace arvolt {

// A Mosquitto broker of a test, started as a child process from a configuration file.
class MqttBrokerService
{
public:
    // Finds the broker program on PATH; std::runtime_error when there is none.
    explicit MqttBrokerService(std::string const& configurationFile);
    ~MqttBrokerService();
    MqttBrokerService(MqttBrokerService const&) = delete;
    MqttBrokerService& operator=(MqttBrokerService const&) = delete;

    // Whether the broker still runs a second after its start.
    bool start();
    // Kills the broker; before the first start there is nothing to kill.
    void stop();
    // The broker's standard error of the last start; null before it and after stop.
    Poco::Pipe* stdError() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace arvolt
