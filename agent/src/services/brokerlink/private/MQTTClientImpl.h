#pragma once

#include "BrokerLinkErrorCodes.h"
#include "CompletionWait.h"
#include "ConnectOptions.h"

#include <IoT/MQTT/MQTTClient.h>

#include <MQTTClient.h>

#include <Poco/AtomicCounter.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/ScopedUnlock.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {

// The connector's MQTT client over the synchronous client library. It remembers its
// subscriptions and renews them after a reconnect that found no session on the broker.
class MQTTClientImpl : public IoT::MQTT::MQTTClient
{
public:
    MQTTClientImpl(std::string const& serverURI, std::string const& clientId, ConnectOptions const& options);
    ~MQTTClientImpl() override;

    std::string const& id() const override;
    std::string const& serverURI() const override;
    bool connected() const override;
    IoT::MQTT::ConnectionInfo connect() override;
    void connectAsync() override;
    void disconnect(int timeoutMs) override;
    std::vector<IoT::MQTT::TopicQoS> subscribedTopics() const override;
    IoT::MQTT::Statistics statistics() const override;
    int publish(std::string const& topic, std::string const& payload, int qos) override;
    int publishMessage(std::string const& topic, IoT::MQTT::Message const& message) override;
    void subscribe(std::string const& topic, int qos) override;
    void unsubscribe(std::string const& topic) override;
    void subscribeMany(std::vector<IoT::MQTT::TopicQoS> const& topics) override;
    void unsubscribeMany(std::vector<std::string> const& topics) override;
    IoT::MQTT::ConnectionInfo connectionInfo() const override;

    ConnectOptions const& getConnectOptions() const;
    std::string errorMessage(int rc) const;
    BrokerLinkErrorCodes serviceErrorCode(int rc) const;
    // How many one-second waits a publish above QoS 0 makes at most for its acknowledgement.
    int publishWaitCount() const { return publishWaitCount_; }

    static int publishWaitCountFor(ConnectOptions const& options);

private:
    void connectImpl(ConnectOptions const& options);
    void resubscribe();
    void updateErrCodeTranslationTable();
    [[noreturn]] void fail(std::string const& message, int rc) const;
    int waitForDelivery(int token, CompletionWait::Mark const& before);

    static void onConnectionLost(void* context, char* cause);
    static int onMessageArrived(void* context, char* topicName, int topicLen, MQTTClient_message* message);
    static void onMessageDelivered(void* context, MQTTClient_deliveryToken token);

    std::string clientId_;
    std::string serverURI_;
    ConnectOptions options_;
    std::map<std::string, int> subscribedTopics_;
    ::MQTTClient handle_;
    IoT::MQTT::ConnectionInfo connectionInfo_;
    Poco::Logger& logger_;
    mutable Poco::Mutex mutex_;
    Poco::AtomicCounter disconnecting_;
    // What the library last told us of the connection: asking it takes its global lock, which its
    // receiving thread contends for, on every publish.
    std::atomic<bool> connected_{false};
    int publishWaitCount_;
    std::map<int, std::pair<BrokerLinkErrorCodes, std::string>> errorTable_;

    // Acknowledgements of publishes above QoS 0, and the library callbacks in progress, which the
    // destructor waits for: the library does not keep a client it destroys from being called back.
    CompletionWait completion_;
};

} // namespace arvolt
