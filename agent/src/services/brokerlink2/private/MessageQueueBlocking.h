#pragma once

#include "IMessageQueue.h"

namespace arvolt {
namespace mqtt2 {

// A message that does not fit waits until the receive thread has made room.
class MessageQueueBlocking : public IMessageQueue
{
public:
    MessageQueueBlocking(Poco::Logger& logger, unsigned int budget);

    void push(IoT::MQTT::MessageArrivedEvent const& message) override;
    void stop() override;
    void admitAtOnce(bool on) override;
    // Pushes waiting for room at the moment.
    int waitingPushes() const;

private:
    bool stopped_;
    bool admitAtOnce_;
    int waiting_;
};

} // namespace mqtt2
} // namespace arvolt
