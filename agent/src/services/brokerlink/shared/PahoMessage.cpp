/*
 * Turns a message of the C client library into the connectors' event type, copying topic and
 * payload so that the event does not depend on the library's buffers.
 */
#include "PahoMessage.h"

#include <algorithm>
#include <string>

namespace arvolt {

IoT::MQTT::MessageArrivedEvent arrivedEvent(char const* topicName, int topicLen,
                                            MQTTClient_message const& message)
{
    IoT::MQTT::MessageArrivedEvent event;
    // A length of 0 means the library gave a terminated name.
    event.topic =
        topicLen > 0 ? std::string(topicName, static_cast<std::size_t>(topicLen)) : std::string(topicName);
    // A negative length counts as 0 and gives an empty payload.
    event.message.payload.assign(static_cast<char const*>(message.payload),
                                 static_cast<std::size_t>(std::max(message.payloadlen, 0)));
    event.message.qos = message.qos;
    event.message.retained = message.retained > 0;
    event.dup = message.dup > 0;
    event.handled = true;
    return event;
}

} // namespace arvolt
