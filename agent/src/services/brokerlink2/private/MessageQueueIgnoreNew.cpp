/*
 * Keeps what is already queued and turns away a newcomer that does not fit, counting it as
 * dropped. A push does not wait for room, so the thread that delivers messages is not held up by a
 * full queue.
 */
#include "MessageQueueIgnoreNew.h"

namespace arvolt {
namespace mqtt2 {

MessageQueueIgnoreNew::MessageQueueIgnoreNew(Poco::Logger& logger, unsigned int budget)
    : IMessageQueue(logger, budget)
{
}

void MessageQueueIgnoreNew::push(IoT::MQTT::MessageArrivedEvent const& message)
{
    Lock lock(mutex_);
    if (isEnoughSpace(message)) {
        base_push(message);
    } else {
        countDrop(message, "new");
    }
}

} // namespace mqtt2
} // namespace arvolt
