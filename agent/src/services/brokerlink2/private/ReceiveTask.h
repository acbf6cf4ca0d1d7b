#pragma once

#include "IMessageQueue.h"
#include "WorkerThread.h"

#include <IoT/MQTT/MQTTClient.h>

#include <Poco/AtomicCounter.h>
#include <Poco/BasicEvent.h>
#include <Poco/Logger.h>
#include <Poco/Runnable.h>
#include <Poco/Semaphore.h>

#include <memory>

namespace arvolt {
namespace mqtt2 {

class Configuration;
class MQTTClientImpl;

// Moves every arriving message off the client library's thread: the library's callback only
// queues it, the task's own thread hands the messages on in arrival order.
class ReceiveTask : public Poco::Runnable
{
public:
    Poco::BasicEvent<const IoT::MQTT::MessageArrivedEvent> messageArrived;

    ReceiveTask(Poco::Logger& logger, Configuration const& configuration);
    ~ReceiveTask() override;
    ReceiveTask(ReceiveTask const&) = delete;
    ReceiveTask& operator=(ReceiveTask const&) = delete;

    void init(std::shared_ptr<MQTTClientImpl>& client);
    void onMessageArrived(void const* sender, IoT::MQTT::MessageArrivedEvent const& message);
    void run() override;
    void shutdown();

    IMessageQueue* queue() const { return queue_.get(); }
    bool stopping() const { return stop_ != 0; }

private:
    // The receive thread itself waits for a completion that only the library's thread can bring.
    void onCompletionWait(void const* sender, bool const& waiting);

    Poco::Logger& logger_;
    Configuration const& configuration_;
    Poco::AtomicCounter stop_;
    WorkerThread thread_;
    Poco::Semaphore semaphore_;
    std::unique_ptr<IMessageQueue> queue_;
    std::shared_ptr<MQTTClientImpl> client_;
    bool leftReported_;
};

} // namespace mqtt2
} // namespace arvolt
