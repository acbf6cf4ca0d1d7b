/*
 * Supplies the Paho client base with the connector's options and turns its result codes into
 * service codes. Connecting goes through the base with the copy of the options made at
 * construction. A publish above QoS 0 marks the completion counts, sends, then waits for its
 * token; the last result decides between failure and returning the token.
 */
#include "MQTTClientImpl.h"

#include "RedactedUri.h"

#include <Poco/Exception.h>

#include <mutex>

namespace arvolt {

namespace {

// In the order of the library's result codes.
BrokerLinkErrorCodes const serviceCodes[PahoClient::resultCount] = {
    BrokerLinkErrorCodes::Success,
    BrokerLinkErrorCodes::Failure,
    BrokerLinkErrorCodes::PersistenceError,
    BrokerLinkErrorCodes::ClientDisconnected,
    BrokerLinkErrorCodes::MaxMessagesInflight,
    BrokerLinkErrorCodes::BadUtf8String,
    BrokerLinkErrorCodes::NullParameter,
    BrokerLinkErrorCodes::TopicNameTruncated,
    BrokerLinkErrorCodes::BadStructure,
    BrokerLinkErrorCodes::BadQoS,
    BrokerLinkErrorCodes::UnacceptableProtocolVersion,
    BrokerLinkErrorCodes::IdentifierRejected,
    BrokerLinkErrorCodes::ServerUnavailable,
    BrokerLinkErrorCodes::BadUsernameOrPassword,
    BrokerLinkErrorCodes::NotAuthorized,
};

} // namespace

// The base is built before options_, so the wait count is taken from the parameter through a
// static function.
MQTTClientImpl::MQTTClientImpl(std::string const& serverURI, std::string const& clientId,
                               ConnectOptions const& options)
    : PahoClient(serverURI, clientId, Poco::Logger::get("Arvolt_" + clientId), publishWaitCountFor(options)),
      options_(options)
{
    warnWhenLost_ = true;
    // Falls back to the base's server URI; the loop has no break, so the last secure entry in the
    // list wins.
    std::string secureURI = serverURI_;
    for (auto const& uri : options_.serverURIs) {
        if (isSecureURI(uri)) {
            secureURI = uri;
        }
    }
    warnWhenServerUnchecked(logger_, clientId_, secureURI, options_.SSLEnableServerCertAuth);
}

int MQTTClientImpl::publishWaitCountFor(ConnectOptions const& options)
{
    return PahoClient::publishWaitCountFor(options);
}

std::string MQTTClientImpl::errorMessage(int rc) const
{
    return resultText(rc);
}

BrokerLinkErrorCodes MQTTClientImpl::serviceErrorCode(int rc) const
{
    std::size_t const index = resultIndex(rc);
    // An index beyond the table gives Failure instead of a read past its end.
    return index < resultCount ? serviceCodes[index] : BrokerLinkErrorCodes::Failure;
}

int MQTTClientImpl::serviceCode(int rc) const
{
    return static_cast<int>(serviceErrorCode(rc));
}

ConnectOptions const& MQTTClientImpl::getConnectOptions() const
{
    return options_;
}

void MQTTClientImpl::connectImpl()
{
    connectWith(options_, options_.serverURIs);
}

int MQTTClientImpl::publishMessage(std::string const& topic, IoT::MQTT::Message const& message)
{
    // With an acknowledgement the mutex stays held through its wait: publishes of this client go out
    // one after another. At QoS 0 the send's own hold of it is that order.
    std::unique_lock<Poco::Mutex> lock(mutex_, std::defer_lock);
    if (message.qos > 0) {
        // Poco::Mutex is recursive, so send can take it again on this thread.
        lock.lock();
    }
    // Must precede the send, since the acknowledgement can arrive before the wait starts. With a
    // mark at 4 deliveries, the token delivered as number 5 counts; one delivered as number 3 is
    // an earlier publish's.
    CompletionWait::Mark const before = message.qos > 0 ? completion_.mark() : CompletionWait::Mark{};
    MQTTClient_deliveryToken token = 0;
    int rc = send(topic, message, token);
    if (rc == MQTTCLIENT_SUCCESS && message.qos > 0) {
        rc = waitForCompletion(token, before);
    }
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to complete the message publishing on topic \"" + topic + "\"", rc);
    }
    return token;
}

} // namespace arvolt
