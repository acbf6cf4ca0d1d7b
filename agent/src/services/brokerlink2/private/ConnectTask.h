#pragma once

#include "ConnectionSwitch.h"
#include "StatisticsBase.h"
#include "SubscriptionsContainer.h"
#include "SubscriptionsExecutor.h"
#include "WorkerThread.h"

#include <arvolt/service/DelayCalculator.h>
#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServiceStatusHelper.h>

#include <IoT/MQTT/MQTTClient.h>

#include <Poco/AtomicCounter.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/Runnable.h>
#include <Poco/SynchronizedObject.h>

#include <atomic>
#include <exception>
#include <memory>
#include <string>

namespace arvolt {

namespace mqtt2 {

class Configuration;
class MQTTClientImpl;

// Keeps the broker connection: its thread connects while the connection is enabled, retries with
// a growing delay and carries out pending subscriptions. Publishes run on the caller's thread.
class ConnectTask : public Poco::Runnable, public ConnectionSwitch
{
public:
    ConnectTask(Poco::Logger& logger, Configuration const& configuration);
    // Stops and joins a thread that shutdown has not.
    ~ConnectTask() override;
    ConnectTask(ConnectTask const&) = delete;
    ConnectTask& operator=(ConnectTask const&) = delete;

    void init(core::streamcore::StreamRepository& streams, std::shared_ptr<MQTTClientImpl>& client);
    void subscribe(std::string const& topic, int qos);
    void unsubscribe(std::string const& topic);
    // Throws Mqtt2PublishErrorException.
    void publish(std::string const& topic, IoT::MQTT::Message const& message);
    void shutdown();
    void run() override;

    StatisticsBase const* statistics() const { return statistics_.get(); }
    // The wait before the next pass; safe to read while the task runs.
    unsigned delay() const { return delayShown_.load(); }
    SubscriptionsContainer& pending() { return pending_; }

    // The status code of an exception: a Poco code as 8-bit value, -128 otherwise.
    static signed char errorCode(std::exception const& e);

private:
    bool doConnect();
    bool doSubscribe();
    bool doUnsubscribe();
    bool doDisconnect();
    void doEnableConnection(bool enable) override;
    void wake();
    void onConnectionEstablished(void const* sender, IoT::MQTT::ConnectionEstablishedEvent const& event);
    void onConnectionLost(void const* sender, IoT::MQTT::ConnectionLostEvent const& event);
    void onReconnect(void const* sender);

    Poco::Logger& logger_;
    std::shared_ptr<MQTTClientImpl> client_;
    Poco::AtomicCounter stop_;
    WorkerThread thread_;
    Poco::SynchronizedObject wake_;
    ServiceStatusHelper status_;
    Configuration const& configuration_;
    SubscriptionsContainer pending_;
    SubscriptionsExecutor executor_;
    DelayCalculator delay_; // the task's thread only
    std::atomic<unsigned> delayShown_;
    std::unique_ptr<StatisticsBase> statistics_;
};

} // namespace mqtt2
} // namespace arvolt
