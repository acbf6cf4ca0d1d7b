#pragma once

#include "BrokerLink2ErrorCodes.h"
#include "CompletionWait.h"
#include "ConnectOptions.h"

#include <IoT/MQTT/MQTTClient.h>

#include <MQTTClient.h>

#include <Poco/AtomicCounter.h>
#include <Poco/BasicEvent.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>

#include <map>
#include <string>
#include <vector>

namespace arvolt {
namespace mqtt2 {

// The connector's MQTT client over the synchronous client library. It remembers its subscriptions
// and subscribes them again after a connection without a stored session; reconnecting is the
// connection task's job.
class MQTTClientImpl : public IoT::MQTT::MQTTClient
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
    ~MQTTClientImpl() override;

    std::string const& id() const override;
    std::string const& serverURI() const override;
    bool connected() const override;
    IoT::MQTT::ConnectionInfo connect() override;
    void connectAsync() override;
    void disconnect(int timeout) override;
    std::vector<IoT::MQTT::TopicQoS> subscribedTopics() const override;
    IoT::MQTT::Statistics statistics() const override;
    int publish(std::string const& topic, std::string const& payload, int qos) override;
    int publishMessage(std::string const& topic, IoT::MQTT::Message const& message) override;
    void subscribe(std::string const& topic, int qos) override;
    void unsubscribe(std::string const& topic) override;
    void subscribeMany(std::vector<IoT::MQTT::TopicQoS> const& topics) override;
    void unsubscribeMany(std::vector<std::string> const& topics) override;
    IoT::MQTT::ConnectionInfo connectionInfo() const override;

    ErrorDescription const& lookupError(int rc) const;
    // How many one-second waits a publish above QoS 0 makes at most for its completion.
    int publishWaitCount() const { return publishWaitCount_; }
    static int publishWaitCountFor(ConnectOptions const& options);
    // The topics whose renewal after the last connection failed; they are forgotten here and
    // handed to the caller, who subscribes them again.
    std::vector<IoT::MQTT::TopicQoS> takeFailedResubscriptions();

    void connectImpl(ConnectOptions const& options);
    void resubscribe();

private:
    [[noreturn]] void fail(std::string const& message, int rc) const;
    int waitForCompletion(int token, CompletionWait::Mark const& before);
    void logDelegateFailure(char const* event, std::string const& text) const;

    static void onConnectionLost(void* context, char* cause);
    static int onMessageArrived(void* context, char* topicName, int topicLen, MQTTClient_message* message);
    static void onMessageDelivered(void* context, MQTTClient_deliveryToken token);

    std::string clientId_;
    ConnectOptions options_;
    std::map<std::string, int> subscribedTopics_;
    ::MQTTClient handle_;
    IoT::MQTT::ConnectionInfo connectionInfo_;
    Poco::Logger* logger_;
    mutable Poco::Mutex mutex_;
    Poco::AtomicCounter disconnecting_;
    int publishWaitCount_;
    std::vector<IoT::MQTT::TopicQoS> failedResubscriptions_;
    // Completions of publishes above QoS 0, outside the client mutex, and the library callbacks in
    // progress, which the destructor waits for.
    CompletionWait completion_;
};

} // namespace mqtt2
} // namespace arvolt
