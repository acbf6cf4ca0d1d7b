/*
 * Keeps arrived messages in order together with the bytes they use, and leaves to derived queues
 * what happens when a message does not fit. The public readers and pop lock the mutex themselves,
 * while the base_ helpers, the size check and the drop counter expect the caller to hold it.
 */
#include "IMessageQueue.h"

#include <Poco/Format.h>

namespace arvolt {
namespace mqtt2 {

IMessageQueue::IMessageQueue(Poco::Logger& logger, unsigned int budget)
    : used_(0), budget_(budget), logger_(&logger), dropped_(0)
{
}

IMessageQueue::~IMessageQueue() = default;

IoT::MQTT::MessageArrivedEvent IMessageQueue::pop()
{
    Lock lock(mutex_);
    return base_pop();
}

void IMessageQueue::stop() {}

void IMessageQueue::admitAtOnce(bool) {}

unsigned int IMessageQueue::size() const
{
    Lock lock(mutex_);
    return used_;
}

bool IMessageQueue::empty() const
{
    Lock lock(mutex_);
    return fifo_.empty();
}

std::size_t IMessageQueue::count() const
{
    Lock lock(mutex_);
    return fifo_.size();
}

unsigned long IMessageQueue::dropped() const
{
    Lock lock(mutex_);
    return dropped_;
}

// A topic of 10 bytes with a payload of 100 counts as 10 + 100 + 72 = 182.
unsigned int IMessageQueue::calculateMsgSize(IoT::MQTT::MessageArrivedEvent const& message)
{
    return static_cast<unsigned int>(message.topic.size()) +
           static_cast<unsigned int>(message.message.payload.size()) + 72u;
}

bool IMessageQueue::isEnoughSpace(IoT::MQTT::MessageArrivedEvent const& message) const
{
    // Filling the budget exactly is allowed: with 65354 of 65536 bytes used, a message of 182
    // still fits.
    return used_ + calculateMsgSize(message) <= budget_;
}

void IMessageQueue::base_push(IoT::MQTT::MessageArrivedEvent const& message)
{
    fifo_.push_back(message);
    used_ += calculateMsgSize(message);
}

IoT::MQTT::MessageArrivedEvent IMessageQueue::base_pop()
{
    // Copied before pop_front destroys the element. Its size is computed anew and equals what
    // base_push added, so an emptied queue is back at 0.
    IoT::MQTT::MessageArrivedEvent oldest = fifo_.front();
    used_ -= calculateMsgSize(oldest);
    fifo_.pop_front();
    spaceFreed_.notify_all();
    return oldest;
}

void IMessageQueue::warnTooBig(IoT::MQTT::MessageArrivedEvent const& message) const
{
    if (logger_->warning()) {
        logger_->warning(
            Poco::format("Configured `MaxQueueBufferSize` is too small to handle the message for the "
                         "topic: %s with size: %z. Discarding !!",
                         message.topic, static_cast<std::size_t>(calculateMsgSize(message))));
    }
}

// The total rises even when warnings are switched off.
void IMessageQueue::countDrop(IoT::MQTT::MessageArrivedEvent const& message, char const* what)
{
    ++dropped_;
    if (logger_->warning()) {
        logger_->warning(
            Poco::format("Receive queue full: %s message for the topic: %s dropped (%lu dropped in all)",
                         std::string(what), message.topic, dropped_));
    }
}

} // namespace mqtt2
} // namespace arvolt
