#pragma once

#include "IMessageQueue.h"

namespace arvolt {
namespace mqtt2 {

// The oldest messages make room for one that does not fit.
class MessageQueueRemoveOldest : public IMessageQueue
{
public:
    MessageQueueRemoveOldest(Poco::Logger& logger, unsigned int budget);

    void push(IoT::MQTT::MessageArrivedEvent const& message) override;
    void stop() override;

private:
    bool stopped_;
};

} // namespace mqtt2
} // namespace arvolt
