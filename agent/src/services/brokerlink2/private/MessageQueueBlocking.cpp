/*
 * Holds a pusher back on a condition variable until its message fits the budget. stop releases the
 * waiting pushers without queueing their messages, while admitAtOnce lets them in even over the
 * budget.
 */
#include "MessageQueueBlocking.h"

namespace arvolt {
namespace mqtt2 {

MessageQueueBlocking::MessageQueueBlocking(Poco::Logger& logger, unsigned int budget)
    : IMessageQueue(logger, budget), stopped_(false), admitAtOnce_(false), waiting_(0)
{
}

void MessageQueueBlocking::push(IoT::MQTT::MessageArrivedEvent const& message)
{
    Lock lock(mutex_);
    if (fifoEmpty() && !isEnoughSpace(message)) {
        warnTooBig(message);
        return;
    }
    ++waiting_;
    // An empty queue ends the wait even for a message larger than the whole budget, which could
    // otherwise wait behind others without ever fitting.
    spaceFreed_.wait(lock, [&] { return stopped_ || admitAtOnce_ || fifoEmpty() || isEnoughSpace(message); });
    --waiting_;
    if (stopped_) {
        return;
    }
    base_push(message);
}

int MessageQueueBlocking::waitingPushes() const
{
    Lock lock(mutex_);
    return waiting_;
}

void MessageQueueBlocking::stop()
{
    {
        Lock lock(mutex_);
        // Set under the mutex, so a pusher between its check and its sleep cannot miss the
        // notification.
        stopped_ = true;
    }
    spaceFreed_.notify_all();
}

void MessageQueueBlocking::admitAtOnce(bool on)
{
    {
        Lock lock(mutex_);
        admitAtOnce_ = on;
    }
    spaceFreed_.notify_all();
}

} // namespace mqtt2
} // namespace arvolt
