#pragma once

#include "Configuration.h"
#include "IMessageQueue.h"

#include <memory>

namespace arvolt {
namespace mqtt2 {

class MessageQueueFactory
{
public:
    // Blocking for every strategy other than IgnoreNew and RemoveOldest.
    static std::unique_ptr<IMessageQueue> create(Poco::Logger& logger, OVERFLOW_STRATEGY strategy,
                                                 unsigned int budget);
};

} // namespace mqtt2
} // namespace arvolt
