/*
 * Makes room for a newcomer by popping messages from the front until it fits, counting each as
 * dropped, instead of making the pusher wait. After stop a push neither evicts nor queues
 * anything.
 */
#include "MessageQueueRemoveOldest.h"

namespace arvolt {
namespace mqtt2 {

MessageQueueRemoveOldest::MessageQueueRemoveOldest(Poco::Logger& logger, unsigned int budget)
    : IMessageQueue(logger, budget), stopped_(false)
{
}

void MessageQueueRemoveOldest::push(IoT::MQTT::MessageArrivedEvent const& message)
{
    Lock lock(mutex_);
    if (fifoEmpty() && !isEnoughSpace(message)) {
        warnTooBig(message);
        return;
    }
    // The mutex is held throughout, so no other push can take the room being freed.
    while (!stopped_ && !fifoEmpty() && !isEnoughSpace(message)) {
        countDrop(base_pop(), "oldest");
    }
    if (!stopped_) {
        base_push(message);
    }
}

void MessageQueueRemoveOldest::stop()
{
    Lock lock(mutex_);
    stopped_ = true;
}

} // namespace mqtt2
} // namespace arvolt
