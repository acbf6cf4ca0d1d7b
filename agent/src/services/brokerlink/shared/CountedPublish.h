#pragma once

#include "PublishStatistics.h"

#include <IoT/MQTT/MQTTClient.h>

#include <utilh/getWhat.h>

#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <exception>
#include <string>

namespace arvolt {

// Publishes on the calling thread and counts the outcome in the statistics. A failure of the client
// is logged at Error, formatted by `logFormat` with the topic and the reason, and thrown as the
// connector's Failure with "Publish failed for '<topic>'. Reason: '<reason>'".
template <class Failure, class Client>
void publishCounted(Client& client, IPublishStatistics& statistics, Poco::Logger& logger,
                    std::string const& topic, IoT::MQTT::Message const& message, std::string const& logFormat)
{
    try {
        client.publishMessage(topic, message);
    } catch (std::exception const& e) {
        std::string const reason = utilh::getWhat(e);
        statistics.reportPublishFailure(topic);
        if (logger.error()) {
            logger.error(Poco::format(logFormat, topic, reason));
        }
        throw Failure(Poco::format("Publish failed for '%s'. Reason: '%s'", topic, reason));
    }
    statistics.reportPublishSuccess(topic);
}

} // namespace arvolt
