#pragma once

#include "BrokerLink2ErrorCodes.h"
#include "ConnectOptions.h"
#include "PahoClient.h"

#include <Poco/BasicEvent.h>
#include <Poco/Logger.h>

#include <string>
#include <vector>

namespace arvolt {
namespace mqtt2 {

// The connector's MQTT client over the synchronous client library, on its one server URI. It
// remembers its subscriptions and subscribes them again after a connection without a stored
// session; reconnecting is the connection task's job.
class MQTTClientImpl : public PahoClient
{
public:
    struct ErrorDescription
    {
        BrokerLink2ErrorCodes code;
        std::string text;
    };

    // Fired on a publishing thread with true before it waits for a completion and false after.
    Poco::BasicEvent<const bool> completionWait;

    MQTTClientImpl(std::string const& clientId, ConnectOptions const& options, Poco::Logger* logger);

    int publishMessage(std::string const& topic, IoT::MQTT::Message const& message) override;

    ErrorDescription const& lookupError(int rc) const;
    static int publishWaitCountFor(ConnectOptions const& options);
    // The topics whose renewal after the last connection failed; they are forgotten here and
    // handed to the caller, who subscribes them again.
    std::vector<IoT::MQTT::TopicQoS> takeFailedResubscriptions();

private:
    void connectImpl() override;
    int retryCode(int rc) const override;
    int serviceCode(int rc) const override;
    void resubscriptionFailed() override;

    ConnectOptions options_;
    std::vector<IoT::MQTT::TopicQoS> failedResubscriptions_;
};

} // namespace mqtt2
} // namespace arvolt
