#include "MQTTClientDecorator.h"

#include "ConfigurationParser.h"
#include "MQTTClientImpl.h"

#include <utilh/getWhat.h>

#include <Poco/Delegate.h>

namespace arvolt {

MQTTClientDecorator::MQTTClientDecorator(std::shared_ptr<MQTTClientImpl> client, Poco::Logger& logger,
                                         ConfigurationParser& parser)
    : client_(client), logger_(logger), usedBytes_(0), thread_("MQTTReceive"),
      dataEvent_(Poco::Event::EVENT_AUTORESET), parser_(parser), stop_(false), task_(logger, client, parser)
{
    client_->messageArrived += Poco::delegate(this, &MQTTClientDecorator::onDataAvailable);
}

MQTTClientDecorator::~MQTTClientDecorator()
{
    client_->messageArrived -= Poco::delegate(this, &MQTTClientDecorator::onDataAvailable);
    // The worker reads the queue and the delegates: it ends before they go.
    stop_ = true;
    dataEvent_.set();
    thread_.join();
}

std::uint32_t MQTTClientDecorator::sizeEstimateOf(IoT::MQTT::MessageArrivedEvent const& event)
{
    return static_cast<std::uint32_t>(event.topic.size() + event.message.payload.size() + 72);
}

bool MQTTClientDecorator::notEnoughSpaceFor(IoT::MQTT::MessageArrivedEvent const& event) const
{
    return static_cast<std::uint64_t>(usedBytes_) + sizeEstimateOf(event) >= parser_.getMaxQueueBufferSize();
}

void MQTTClientDecorator::init(ServiceStatusHelper& status)
{
    thread_.start(*this);
    task_.init(status, parser_.getEnableConnectionOption());
}

void MQTTClientDecorator::subscribe(std::string const& topic, int qos)
{
    task_.subscribe(topic, qos);
}

void MQTTClientDecorator::unsubscribe(std::string const& topic)
{
    task_.unsubscribe(topic);
}

void MQTTClientDecorator::publishMessage(std::string const& topic, IoT::MQTT::Message const& message)
{
    task_.publish(topic, message);
}

void MQTTClientDecorator::enableConnection(bool enable)
{
    task_.enableConnection(enable);
}

void MQTTClientDecorator::enqueue(IoT::MQTT::MessageArrivedEvent const& event)
{
    queue_.push_back(event);
    usedBytes_ += sizeEstimateOf(event);
    dataEvent_.set();
}

void MQTTClientDecorator::onDataAvailable(void const*, IoT::MQTT::MessageArrivedEvent const& event)
{
    if (stop_) {
        return;
    }
    Poco::Mutex::ScopedLock lock(queueMutex_);
    switch (parser_.getOverflowStrategyOption()) {
    case OverflowStrategy::IgnoreNew:
        if (!notEnoughSpaceFor(event)) {
            enqueue(event);
        }
        return;
    case OverflowStrategy::RemoveOldest:
        while (!queue_.empty() && notEnoughSpaceFor(event)) {
            usedBytes_ -= sizeEstimateOf(queue_.front());
            queue_.pop_front();
        }
        enqueue(event);
        return;
    default:
        break;
    }
    // Blocking: no message is lost, and none waits for room either. The library's thread also takes
    // the acknowledgements of publishes, which a delivering proxy may be waiting for, and keeps the
    // connection alive; handing the message back to the library instead stalls reception until the
    // library offers it again. So a message that does not fit enters over the budget.
    enqueue(event);
}

void MQTTClientDecorator::run()
{
    while (!stop_) {
        dataEvent_.wait();
        Poco::Mutex::ScopedLock lock(queueMutex_);
        while (!queue_.empty() && !stop_) {
            IoT::MQTT::MessageArrivedEvent const event = queue_.front();
            usedBytes_ -= sizeEstimateOf(event);
            queue_.pop_front();
            Poco::ScopedUnlock<Poco::Mutex> unlock(queueMutex_);
            // One receiver failing on a message must not stop delivery of the following ones.
            try {
                messageArrived.notify(this, event);
            } catch (std::exception const& e) {
                if (logger_.error()) {
                    logger_.error("Delivering a message of topic '" + event.topic +
                                  "' failed: " + utilh::getWhat(e));
                }
            } catch (...) {
                if (logger_.error()) {
                    logger_.error("Delivering a message of topic '" + event.topic + "' failed.");
                }
            }
        }
    }
}

void MQTTClientDecorator::shutdown()
{
    stop_ = true;
    dataEvent_.set();
    task_.shutdown();
    thread_.tryJoin(1000);
}

void MQTTClientDecorator::waitForWorker()
{
    thread_.join();
}

} // namespace arvolt
