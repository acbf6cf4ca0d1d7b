#pragma once

#include "ConnectTask.h"
#include "WorkerThread.h"

#include <arvolt/service/ServiceForward.h>

#include <IoT/MQTT/MQTTClient.h>

#include <Poco/BasicEvent.h>
#include <Poco/Event.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/Runnable.h>
#include <Poco/ScopedUnlock.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace arvolt {

class ConfigurationParser;
class MQTTClientImpl;

// Queues what arrives on the client library's thread within a byte budget and hands it to the
// proxies on a worker thread of its own; passes the proxies' calls on to the connection task. The
// library's thread never waits here: under Blocking a message that does not fit enters over the
// budget.
class MQTTClientDecorator : public Poco::Runnable
{
public:
    Poco::BasicEvent<const IoT::MQTT::MessageArrivedEvent> messageArrived;

    MQTTClientDecorator(std::shared_ptr<MQTTClientImpl> client, Poco::Logger& logger,
                        ConfigurationParser& parser);
    // Stops the worker if shutdown has not, and waits for it, also when it was still delivering
    // when shutdown returned.
    ~MQTTClientDecorator() override;
    MQTTClientDecorator(MQTTClientDecorator const&) = delete;
    MQTTClientDecorator& operator=(MQTTClientDecorator const&) = delete;

    void init(ServiceStatusHelper& status);
    void subscribe(std::string const& topic, int qos);
    void unsubscribe(std::string const& topic);
    // Throws PublishErrorException.
    void publishMessage(std::string const& topic, IoT::MQTT::Message const& message);
    void enableConnection(bool enable);
    void shutdown();
    // After shutdown: waits for the worker without a limit, so that what it delivers to may go.
    void waitForWorker();

    void run() override;

    // Topic and payload length plus a fixed charge for the rest of the message.
    static std::uint32_t sizeEstimateOf(IoT::MQTT::MessageArrivedEvent const& event);

private:
    void onDataAvailable(void const* sender, IoT::MQTT::MessageArrivedEvent const& event);
    bool notEnoughSpaceFor(IoT::MQTT::MessageArrivedEvent const& event) const;
    void enqueue(IoT::MQTT::MessageArrivedEvent const& event);

    std::shared_ptr<MQTTClientImpl> client_;
    Poco::Logger& logger_;
    std::deque<IoT::MQTT::MessageArrivedEvent> queue_;
    Poco::Mutex queueMutex_;
    std::uint32_t usedBytes_;
    WorkerThread thread_;
    Poco::Event dataEvent_;
    ConfigurationParser& parser_;
    std::atomic<bool> stop_;
    ConnectTask task_;
};

} // namespace arvolt
