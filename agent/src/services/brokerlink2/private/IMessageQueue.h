#pragma once

#include <IoT/MQTT/MQTTClient.h>

#include <Poco/Logger.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace arvolt {
namespace mqtt2 {

// The byte-budgeted FIFO between the client library's callback thread and the receive thread.
// Each queue guards its state with its own mutex, so that a push waiting for space holds no lock
// of its owner's.
class IMessageQueue
{
public:
    IMessageQueue(Poco::Logger& logger, unsigned int budget);
    virtual ~IMessageQueue();
    IMessageQueue(IMessageQueue const&) = delete;
    IMessageQueue& operator=(IMessageQueue const&) = delete;

    // The oldest message; the queue must not be empty.
    virtual IoT::MQTT::MessageArrivedEvent pop();
    virtual void push(IoT::MQTT::MessageArrivedEvent const& message) = 0;
    // Ends waiting and accepting; the base does nothing.
    virtual void stop();
    // While on, a push that would wait for space queues at once: the one thread that frees space
    // is itself waiting for the client library's thread.
    virtual void admitAtOnce(bool on);

    // The used bytes, not the number of messages.
    unsigned int size() const;
    bool empty() const;
    std::size_t count() const;
    // How many messages the strategy dropped so far.
    unsigned long dropped() const;

    static unsigned int calculateMsgSize(IoT::MQTT::MessageArrivedEvent const& message);
    bool isEnoughSpace(IoT::MQTT::MessageArrivedEvent const& message) const;

protected:
    using Lock = std::unique_lock<std::mutex>;

    bool fifoEmpty() const { return fifo_.empty(); }
    void base_push(IoT::MQTT::MessageArrivedEvent const& message);
    IoT::MQTT::MessageArrivedEvent base_pop();
    void warnTooBig(IoT::MQTT::MessageArrivedEvent const& message) const;
    // Counts one dropped message and logs it with the total.
    void countDrop(IoT::MQTT::MessageArrivedEvent const& message, char const* what);

    mutable std::mutex mutex_;
    // Notified by every pop and by stop.
    std::condition_variable spaceFreed_;

private:
    std::deque<IoT::MQTT::MessageArrivedEvent> fifo_;
    unsigned int used_;
    unsigned int budget_;
    Poco::Logger* logger_;
    unsigned long dropped_;
};

} // namespace mqtt2
} // namespace arvolt
