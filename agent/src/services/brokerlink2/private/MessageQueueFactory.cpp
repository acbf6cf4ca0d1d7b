/*
 * Turns the configured overflow strategy into the queue that carries it out and gives the caller
 * ownership of it.
 */
#include "MessageQueueFactory.h"

#include "MessageQueueBlocking.h"
#include "MessageQueueIgnoreNew.h"
#include "MessageQueueRemoveOldest.h"

namespace arvolt {
namespace mqtt2 {

std::unique_ptr<IMessageQueue> MessageQueueFactory::create(Poco::Logger& logger, OVERFLOW_STRATEGY strategy,
                                                           unsigned int budget)
{
    switch (strategy) {
    case IgnoreNew:
        return std::make_unique<MessageQueueIgnoreNew>(logger, budget);
    case RemoveOldest:
        return std::make_unique<MessageQueueRemoveOldest>(logger, budget);
    // A value outside the enumeration lands here too, so the caller gets a queue in every case.
    default:
        return std::make_unique<MessageQueueBlocking>(logger, budget);
    }
}

} // namespace mqtt2
} // namespace arvolt
