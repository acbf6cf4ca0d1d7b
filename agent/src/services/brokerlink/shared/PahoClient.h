#pragma once

#include "CompletionWait.h"
#include "ConnectBudget.h"
#include "TlsSetUp.h"

#include <IoT/MQTT/MQTTClient.h>

#include <MQTTClient.h>

#include <Poco/AtomicCounter.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace arvolt {

// What the MQTT clients of both connectors share over the synchronous client library: the handle
// and its callbacks, the subscriptions renewed after a connection without a session, the connect
// attempts within their time-out plan, publishing and the wait for a completion, and the library's
// result texts. Each connector's client adds what its own Part makes different.
class PahoClient : public IoT::MQTT::MQTTClient
{
public:
    // Waits for the library's callbacks in progress: it does not keep a client it destroys from
    // being called back.
    ~PahoClient() override;
    PahoClient(PahoClient const&) = delete;
    PahoClient& operator=(PahoClient const&) = delete;

    std::string const& id() const override;
    std::string const& serverURI() const override;
    // What the library last told, without a lock: asking it takes its global lock, which its
    // receiving thread contends for, on every publish; the mutex would wait for a connect loop.
    bool connected() const override;
    // Under the mutex: nothing when the library is connected, else the connector's connect.
    IoT::MQTT::ConnectionInfo connect() override;
    void connectAsync() override;
    void disconnect(int timeoutMs) override;
    std::vector<IoT::MQTT::TopicQoS> subscribedTopics() const override;
    IoT::MQTT::Statistics statistics() const override;
    int publish(std::string const& topic, std::string const& payload, int qos) override;
    void subscribe(std::string const& topic, int qos) override;
    void unsubscribe(std::string const& topic) override;
    void subscribeMany(std::vector<IoT::MQTT::TopicQoS> const& topics) override;
    void unsubscribeMany(std::vector<std::string> const& topics) override;
    IoT::MQTT::ConnectionInfo connectionInfo() const override;

    // How many one-second waits a publish above QoS 0 makes at most for its completion.
    int publishWaitCount() const { return publishWaitCount_; }
    template <class Options> static int publishWaitCountFor(Options const& options)
    {
        int const longest = std::max(options.KeepAliveInterval, options.RetryInterval);
        return longest > 9 ? longest + 1 : 11;
    }

    // The library's result codes the connectors know, in the order of their status-code tables.
    static constexpr std::size_t resultCount = 15;
    static int const resultCodes[resultCount];
    // The text of a result code; "unknown error" for one not in the table.
    static std::string const& resultText(int rc);
    // The position of a result code in the table; resultCount for one not in it.
    static std::size_t resultIndex(int rc);

protected:
    enum class Attempts { Connected, Failed, Interrupted };

    // Throws Poco::SystemException when the library refuses to create the client.
    PahoClient(std::string const& serverURI, std::string const& clientId, Poco::Logger& logger,
               int publishWaitCount);

    // The connector's status code of a library result code.
    virtual int serviceCode(int rc) const = 0;
    // Under the mutex, when the library is not connected: the connector's connect attempts.
    virtual void connectImpl() = 0;
    // Under the mutex, when renewing the subscriptions after a connection failed.
    virtual void resubscriptionFailed() {}

    [[noreturn]] void fail(std::string const& message, int rc) const;

    // The code a retried connect attempt is logged with: the connector's status code.
    virtual int retryCode(int rc) const { return serviceCode(rc); }

    // Under the mutex: connects with any connect options of the connectors' field names to the
    // first of the server URIs that answers, or to the URI of creation when none are given, within
    // the options' time-out plan. Throws Poco::IOException when no attempt succeeded.
    template <class Options>
    void connectWith(Options const& options, std::vector<std::string> const& serverURIs);

    // Publishes under the mutex; the result code, the token in `token`.
    int send(std::string const& topic, IoT::MQTT::Message const& message, MQTTClient_deliveryToken& token);
    // The wait for the token's completion as a library result code.
    int waitForCompletion(int token, CompletionWait::Mark const& before);

    std::string clientId_;
    std::string serverURI_;
    std::map<std::string, int> subscribedTopics_;
    ::MQTTClient handle_;
    IoT::MQTT::ConnectionInfo connectionInfo_;
    Poco::Logger& logger_;
    mutable Poco::Mutex mutex_;
    Poco::AtomicCounter disconnecting_;
    // What the library last told of the connection.
    std::atomic<bool> connected_{false};
    int publishWaitCount_;
    // Whether a lost connection is logged as a warning. Not a virtual hook: the library's thread may
    // call back while a derived client is being destroyed.
    bool warnWhenLost_ = false;
    // Completions of publishes above QoS 0, outside the mutex, and the callbacks in progress.
    CompletionWait completion_;

private:
    void connectWithin(MQTTClient_connectOptions& options, std::vector<std::string> const& serverURIs,
                       ConnectBudget& budget);
    // Under the mutex: connects until an attempt succeeds or the budget ends; `rc` is the last
    // result. Each failed attempt that is followed by another is told to `retrying`.
    Attempts attempt(MQTTClient_connectOptions& options, ConnectBudget& budget, int& rc,
                     std::function<void(int attempt, int rc)> const& retrying);
    // Under the mutex, after a connect: the connection's details, the renewed subscriptions and
    // the event, which is fired without the mutex.
    void established(MQTTClient_connectOptions const& options);
    void resubscribe();
    // Under the mutex: the subscriptions held, as the library's topic list.
    std::vector<IoT::MQTT::TopicQoS> heldTopics() const;
    // Under the mutex: one call of the library for all the topics; throws with `failure` as text.
    void subscribeAll(std::vector<IoT::MQTT::TopicQoS> const& topics, char const* failure);
    void logDelegateFailure(char const* event, std::string const& text) const;
    template <class Notify> void notifySafely(char const* event, Notify const& notify) const;

    static void onConnectionLost(void* context, char* cause);
    static int onMessageArrived(void* context, char* topicName, int topicLen, MQTTClient_message* message);
    static void onMessageDelivered(void* context, MQTTClient_deliveryToken token);
};

// Fills the library's connect, will and SSL options from any connect options with the connectors'
// field names; the options must outlive the structures. The server URIs are the caller's.
template <class Options>
void fillConnectOptions(MQTTClient_connectOptions& connect, MQTTClient_willOptions& will,
                        MQTTClient_SSLOptions& ssl, Options const& options)
{
    connect = MQTTClient_connectOptions_initializer;
    connect.struct_version = 5;
    connect.keepAliveInterval = options.KeepAliveInterval;
    connect.cleansession = options.CleanSession ? 1 : 0;
    connect.reliable = options.Reliable ? 1 : 0;
    connect.username = options.Username.empty() ? nullptr : options.Username.c_str();
    connect.password = nullptr;
    if (!options.Password.empty()) {
        connect.binarypwd.len = static_cast<int>(options.Password.size());
        connect.binarypwd.data = options.Password.data();
    }
    connect.retryInterval = options.RetryInterval;
    connect.MQTTVersion = options.MQTTVersion;

    will = MQTTClient_willOptions_initializer;
    will.struct_version = 1;
    if (!options.WillTopic.empty()) {
        will.topicName = options.WillTopic.c_str();
        will.message = nullptr;
        will.payload.len = static_cast<int>(options.WillMessage.size());
        will.payload.data = options.WillMessage.data();
        will.retained = options.WillRetained ? 1 : 0;
        will.qos = options.WillQoS;
        connect.will = &will;
    }
    setUpTls(ssl, options);
    connect.ssl = &ssl;
}

template <class Options>
void PahoClient::connectWith(Options const& options, std::vector<std::string> const& serverURIs)
{
    MQTTClient_connectOptions connect;
    MQTTClient_willOptions will;
    MQTTClient_SSLOptions ssl;
    fillConnectOptions(connect, will, ssl, options);
    ConnectBudget budget(options);
    connectWithin(connect, serverURIs, budget);
}

} // namespace arvolt
