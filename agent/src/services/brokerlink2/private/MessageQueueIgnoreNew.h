#pragma once

#include "IMessageQueue.h"

namespace arvolt {
namespace mqtt2 {

// A message that does not fit is dropped.
class MessageQueueIgnoreNew : public IMessageQueue
{
public:
    MessageQueueIgnoreNew(Poco::Logger& logger, unsigned int budget);

    void push(IoT::MQTT::MessageArrivedEvent const& message) override;
};

} // namespace mqtt2
} // namespace arvolt
