#pragma once

#include <IoT/MQTT/MQTTClient.h>

#include <MQTTClient.h>

#include <cstddef>
#include <utility>

namespace arvolt {

// The event a message from the library becomes; handled unless a delegate says otherwise.
IoT::MQTT::MessageArrivedEvent arrivedEvent(char const* topicName, int topicLen,
                                            MQTTClient_message const& message);

// The bytes a message to publish carries: its text payload, or its binary payload when the text is empty.
inline std::pair<char const*, std::size_t> payloadBytes(IoT::MQTT::Message const& message)
{
    if (message.payload.empty() && !message.binaryPayload.empty())
        return {message.binaryPayload.data(), message.binaryPayload.size()};
    return {message.payload.data(), message.payload.size()};
}

} // namespace arvolt
