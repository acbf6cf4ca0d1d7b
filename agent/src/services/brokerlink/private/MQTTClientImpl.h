#pragma once

#include "BrokerLinkErrorCodes.h"
#include "ConnectOptions.h"
#include "PahoClient.h"

#include <string>

namespace arvolt {

// The connector's MQTT client over the synchronous client library: it connects to the first of its
// server URIs that answers, remembers its subscriptions and renews them after a reconnect that
// found no session on the broker.
class MQTTClientImpl : public PahoClient
{
public:
    MQTTClientImpl(std::string const& serverURI, std::string const& clientId, ConnectOptions const& options);

    int publishMessage(std::string const& topic, IoT::MQTT::Message const& message) override;

    ConnectOptions const& getConnectOptions() const;
    std::string errorMessage(int rc) const;
    BrokerLinkErrorCodes serviceErrorCode(int rc) const;

    static int publishWaitCountFor(ConnectOptions const& options);

private:
    void connectImpl() override;
    int serviceCode(int rc) const override;

    ConnectOptions options_;
};

} // namespace arvolt
