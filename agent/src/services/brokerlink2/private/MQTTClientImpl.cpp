#include "MQTTClientImpl.h"

#include "ConnectBudget.h"
#include "PahoMessage.h"
#include "RedactedUri.h"
#include "TlsSetUp.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/ScopedUnlock.h>
#include <Poco/Timestamp.h>

#include <algorithm>

namespace arvolt {
namespace mqtt2 {

namespace {

// Sets the flag for the lifetime of the guard, also when the scope ends by an exception.
class FlagGuard
{
public:
    explicit FlagGuard(Poco::AtomicCounter& flag) : flag_(flag) { flag_ = 1; }
    ~FlagGuard() { flag_ = 0; }
    FlagGuard(FlagGuard const&) = delete;
    FlagGuard& operator=(FlagGuard const&) = delete;

private:
    Poco::AtomicCounter& flag_;
};

void initialiseLibraryOnce()
{
    static bool const initialised = [] {
        // OpenSSL initialisation stays with the application.
        MQTTClient_init_options init = MQTTClient_init_options_initializer;
        init.do_openssl_init = 0;
        MQTTClient_global_init(&init);
        return true;
    }();
    (void)initialised;
}

std::map<int, MQTTClientImpl::ErrorDescription> const& errorTable()
{
    using C = BrokerLink2ErrorCodes;
    static std::map<int, MQTTClientImpl::ErrorDescription> const table = {
        {0, {C::Success, "success"}},
        {-1, {C::Failure, "failure"}},
        {-2, {C::PersistenceError, "persistence error"}},
        {-3, {C::ClientDisconnected, "client disconnected"}},
        {-4, {C::MaxMessagesInflight, "maximum number of in-flight messages exceeded"}},
        {-5, {C::BadUtf8String, "invalid UTF-8 string"}},
        {-6, {C::NullParameter, "NULL parameter"}},
        {-7, {C::TopicNameTruncated, "topic name truncated"}},
        {-8, {C::BadStructure, "bad structure"}},
        {-9, {C::BadQoS, "invalid QoS value"}},
        {1, {C::UnacceptableProtocolVersion, "connection refused - unacceptable protocol version"}},
        {2, {C::IdentifierRejected, "connection refused - identifier rejected"}},
        {3, {C::ServerUnavailable, "connection refused - server unavailable"}},
        {4, {C::BadUsernameOrPassword, "connection refused - bad username or password"}},
        {5, {C::NotAuthorized, "connection refused - not authorized"}},
        {666, {C::Failure, "unknown error"}},
    };
    return table;
}

char const* textOrNull(std::string const& text)
{
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

MQTTClientImpl::MQTTClientImpl(std::string const& clientId, ConnectOptions const& options,
                               Poco::Logger* logger)
    : clientId_(clientId), options_(options), handle_(nullptr), logger_(logger),
      publishWaitCount_(publishWaitCountFor(options))
{
    initialiseLibraryOnce();
    int const rc = MQTTClient_create(&handle_, options_.serverURI.c_str(), clientId_.c_str(),
                                     MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    if (rc != MQTTCLIENT_SUCCESS) {
        throw Poco::SystemException("Cannot create MQTT client", lookupError(rc).text, rc);
    }
    MQTTClient_setCallbacks(handle_, this, onConnectionLost, onMessageArrived, onMessageDelivered);
    warnWhenServerUnchecked(*logger_, clientId_, options_.serverURI, options_.SSLEnableServerCertAuth);
}

MQTTClientImpl::~MQTTClientImpl()
{
    completion_.waitForCallbacks();
    Poco::Mutex::ScopedLock lock(mutex_);
    subscribedTopics_.clear();
    MQTTClient_destroy(&handle_);
}

int MQTTClientImpl::publishWaitCountFor(ConnectOptions const& options)
{
    int const longest = std::max(options.KeepAliveInterval, options.RetryInterval);
    return longest > 9 ? longest + 1 : 11;
}

MQTTClientImpl::ErrorDescription const& MQTTClientImpl::lookupError(int rc) const
{
    auto const& table = errorTable();
    auto const found = table.find(rc);
    return found == table.end() ? table.at(666) : found->second;
}

void MQTTClientImpl::fail(std::string const& message, int rc) const
{
    ErrorDescription const& error = lookupError(rc);
    throw Poco::IOException(message, error.text, static_cast<int>(error.code));
}

std::string const& MQTTClientImpl::id() const
{
    return clientId_;
}

std::string const& MQTTClientImpl::serverURI() const
{
    return options_.serverURI;
}

bool MQTTClientImpl::connected() const
{
    // The library guards its own state: a publish does not wait here for a connect attempt loop.
    return MQTTClient_isConnected(handle_) != 0;
}

IoT::MQTT::ConnectionInfo MQTTClientImpl::connect()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (MQTTClient_isConnected(handle_) != 0) {
        return connectionInfo_;
    }
    if (logger_->information()) {
        logger_->information(Poco::format("Connecting MQTT client \"%s\" to server \"%s\"...", clientId_,
                                          withoutUserInfo(options_.serverURI)));
    }
    connectImpl(options_);
    return connectionInfo_;
}

void MQTTClientImpl::connectImpl(ConnectOptions const& options)
{
    MQTTClient_connectOptions connectOptions = MQTTClient_connectOptions_initializer;
    connectOptions.struct_version = 5;
    connectOptions.keepAliveInterval = options.KeepAliveInterval;
    connectOptions.cleansession = options.CleanSession ? 1 : 0;
    connectOptions.reliable = options.Reliable ? 1 : 0;
    connectOptions.username = textOrNull(options.Username);
    connectOptions.password = nullptr;
    if (!options.Password.empty()) {
        connectOptions.binarypwd.len = static_cast<int>(options.Password.size());
        connectOptions.binarypwd.data = options.Password.data();
    }
    connectOptions.retryInterval = options.RetryInterval;
    connectOptions.MQTTVersion = options.MQTTVersion;

    MQTTClient_willOptions will = MQTTClient_willOptions_initializer;
    will.struct_version = 1;
    if (!options.WillTopic.empty()) {
        will.topicName = options.WillTopic.c_str();
        will.message = nullptr;
        will.payload.len = static_cast<int>(options.WillMessage.size());
        will.payload.data = options.WillMessage.data();
        will.retained = options.WillRetained ? 1 : 0;
        will.qos = options.WillQoS;
        connectOptions.will = &will;
    }

    MQTTClient_SSLOptions ssl;
    setUpTls(ssl, options);
    connectOptions.ssl = &ssl;

    // The one URI given at creation; a count of 0 makes the library use that.
    char* uris[] = {const_cast<char*>(options.serverURI.c_str())};
    connectOptions.serverURIs = uris;
    connectOptions.serverURIcount = 0;

    ConnectBudget budget(options);
    int rc = MQTTCLIENT_FAILURE;
    for (;;) {
        connectOptions.connectTimeout = budget.attemptTimeout();
        Poco::Timestamp const started;
        rc = MQTTClient_connect(handle_, &connectOptions);
        if (disconnecting_ != 0) {
            return;
        }
        if (rc == MQTTCLIENT_SUCCESS) {
            break;
        }
        if (!budget.retryAfterFailure(started.elapsed())) {
            ErrorDescription const& error = lookupError(rc);
            throw Poco::IOException(
                Poco::format("Cannot connect to MQTT server \"%s\"", withoutUserInfo(options.serverURI)),
                error.text, static_cast<int>(error.code));
        }
        if (logger_->notice()) {
            logger_->notice(Poco::format("Failed to connect at attempt %d: %s (%d) - will retry.",
                                         budget.failedAttempt(), lookupError(rc).text, rc));
        }
    }

    if (logger_->information()) {
        logger_->information(
            Poco::format("Connected to MQTT server \"%s\".", withoutUserInfo(options.serverURI)));
    }
    if (connectOptions.returned.serverURI != nullptr) {
        connectionInfo_.serverURI = connectOptions.returned.serverURI;
    }
    connectionInfo_.sessionPresent = connectOptions.returned.sessionPresent != 0;
    if (!connectionInfo_.sessionPresent) {
        try {
            resubscribe();
        } catch (Poco::Exception const& e) {
            if (logger_->warning()) {
                logger_->warning(
                    Poco::format("Failed to resubscribe client \"%s\" to previously subscribed topics: %s",
                                 clientId_, e.displayText()));
            }
            // They are no longer subscribed; the connection task subscribes them again.
            for (auto const& entry : subscribedTopics_) {
                failedResubscriptions_.push_back({entry.first, entry.second});
            }
            subscribedTopics_.clear();
        }
    }

    IoT::MQTT::ConnectionEstablishedEvent const event{connectionInfo_};
    Poco::ScopedUnlock<Poco::Mutex> unlock(mutex_);
    connectionEstablished.notify(this, event);
}

void MQTTClientImpl::resubscribe()
{
    if (subscribedTopics_.empty()) {
        return;
    }
    std::vector<char*> topics;
    std::vector<int> qos;
    for (auto const& entry : subscribedTopics_) {
        topics.push_back(const_cast<char*>(entry.first.c_str()));
        qos.push_back(entry.second);
    }
    int const rc =
        MQTTClient_subscribeMany(handle_, static_cast<int>(topics.size()), topics.data(), qos.data());
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to resubscribe to topics", rc);
    }
}

std::vector<IoT::MQTT::TopicQoS> MQTTClientImpl::takeFailedResubscriptions()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    std::vector<IoT::MQTT::TopicQoS> failed;
    failed.swap(failedResubscriptions_);
    return failed;
}

void MQTTClientImpl::connectAsync()
{
    throw Poco::SystemException("Method not implemented");
}

void MQTTClientImpl::disconnect(int timeout)
{
    FlagGuard const disconnecting(disconnecting_);
    Poco::Mutex::ScopedLock lock(mutex_);
    if (MQTTClient_isConnected(handle_) == 0) {
        return;
    }
    int const rc = MQTTClient_disconnect(handle_, timeout);
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to disconnect from MQTT server", rc);
    }
    connectionInfo_.serverURI.clear();
    connectionInfo_.sessionPresent = false;
    // A publish still waiting for its completion has lost its connection.
    completion_.connectionEnded();
    Poco::ScopedUnlock<Poco::Mutex> unlock(mutex_);
    connectionClosed.notify(this);
}

std::vector<IoT::MQTT::TopicQoS> MQTTClientImpl::subscribedTopics() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    std::vector<IoT::MQTT::TopicQoS> topics;
    for (auto const& entry : subscribedTopics_) {
        topics.push_back({entry.first, entry.second});
    }
    return topics;
}

IoT::MQTT::Statistics MQTTClientImpl::statistics() const
{
    throw Poco::SystemException("Method not implemented");
}

int MQTTClientImpl::publish(std::string const& topic, std::string const& payload, int qos)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    MQTTClient_deliveryToken token = 0;
    int const rc = MQTTClient_publish(handle_, topic.c_str(), static_cast<int>(payload.size()),
                                      payload.data(), qos, 0, &token);
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to publish message on topic \"" + topic + "\"", rc);
    }
    return token;
}

int MQTTClientImpl::publishMessage(std::string const& topic, IoT::MQTT::Message const& message)
{
    auto const [bytes, length] = payloadBytes(message);

    CompletionWait::Mark const before = message.qos > 0 ? completion_.mark() : CompletionWait::Mark{0, 0};
    MQTTClient_deliveryToken token = 0;
    int rc = MQTTCLIENT_FAILURE;
    {
        // The mutex covers the call only: nothing queues behind a publish waiting for its completion.
        Poco::Mutex::ScopedLock lock(mutex_);
        rc = MQTTClient_publish(handle_, topic.c_str(), static_cast<int>(length), bytes, message.qos,
                                message.retained ? 1 : 0, &token);
    }
    if (rc == MQTTCLIENT_SUCCESS && message.qos > 0) {
        rc = waitForCompletion(token, before);
    }
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to publish message on topic \"" + topic + "\"", rc);
    }
    return token;
}

int MQTTClientImpl::waitForCompletion(int token, CompletionWait::Mark const& before)
{
    bool waiting = true;
    completionWait.notify(this, waiting);
    CompletionWait::Result const result = completion_.wait(token, before, publishWaitCount_);
    waiting = false;
    completionWait.notify(this, waiting);
    switch (result) {
    case CompletionWait::Result::Completed:
        return MQTTCLIENT_SUCCESS;
    case CompletionWait::Result::ConnectionEnded:
        return MQTTCLIENT_DISCONNECTED;
    default:
        return MQTTCLIENT_FAILURE;
    }
}

void MQTTClientImpl::subscribe(std::string const& topic, int qos)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    int const rc = MQTTClient_subscribe(handle_, topic.c_str(), qos);
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to subscribe to topic \"" + topic + "\"", rc);
    }
    subscribedTopics_[topic] = qos;
}

void MQTTClientImpl::unsubscribe(std::string const& topic)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (MQTTClient_isConnected(handle_) != 0) {
        int const rc = MQTTClient_unsubscribe(handle_, topic.c_str());
        if (rc != MQTTCLIENT_SUCCESS) {
            fail("Failed to unsubscribe from topic \"" + topic + "\"", rc);
        }
    }
    subscribedTopics_.erase(topic);
}

void MQTTClientImpl::subscribeMany(std::vector<IoT::MQTT::TopicQoS> const& topics)
{
    if (topics.empty()) {
        return;
    }
    Poco::Mutex::ScopedLock lock(mutex_);
    std::vector<char*> names;
    std::vector<int> qos;
    for (auto const& entry : topics) {
        names.push_back(const_cast<char*>(entry.topic.c_str()));
        qos.push_back(entry.qos);
    }
    int const rc =
        MQTTClient_subscribeMany(handle_, static_cast<int>(names.size()), names.data(), qos.data());
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to subscribe to multiple topics", rc);
    }
    for (auto const& entry : topics) {
        subscribedTopics_[entry.topic] = entry.qos;
    }
}

void MQTTClientImpl::unsubscribeMany(std::vector<std::string> const&)
{
    throw Poco::SystemException("Method not implemented");
}

IoT::MQTT::ConnectionInfo MQTTClientImpl::connectionInfo() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return connectionInfo_;
}

void MQTTClientImpl::logDelegateFailure(char const* event, std::string const& text) const
{
    if (logger_->error()) {
        logger_->error(Poco::format("%s event delegate leaked exception: %s", std::string(event), text));
    }
}

void MQTTClientImpl::onConnectionLost(void* context, char* cause)
{
    auto* self = static_cast<MQTTClientImpl*>(context);
    CompletionWait::CallbackScope const running(self->completion_);
    self->completion_.connectionEnded();
    IoT::MQTT::ConnectionLostEvent const event{cause != nullptr ? cause : ""};
    try {
        self->connectionLost.notify(self, event);
    } catch (Poco::Exception const& e) {
        self->logDelegateFailure("connectionLost", e.displayText());
    }
}

void MQTTClientImpl::onMessageDelivered(void* context, MQTTClient_deliveryToken token)
{
    auto* self = static_cast<MQTTClientImpl*>(context);
    CompletionWait::CallbackScope const running(self->completion_);
    self->completion_.completed(token);
    IoT::MQTT::MessageDeliveredEvent const event{token};
    try {
        self->messageDelivered.notify(self, event);
    } catch (Poco::Exception const& e) {
        self->logDelegateFailure("messageDelivered", e.displayText());
    }
}

int MQTTClientImpl::onMessageArrived(void* context, char* topicName, int topicLen,
                                     MQTTClient_message* message)
{
    auto* self = static_cast<MQTTClientImpl*>(context);
    CompletionWait::CallbackScope const running(self->completion_);
    IoT::MQTT::MessageArrivedEvent event = arrivedEvent(topicName, topicLen, *message);
    // A message a delegate fails on counts as handled: offered again, it would fail again, for ever.
    try {
        self->messageArrived.notify(self, event);
    } catch (Poco::Exception const& e) {
        self->logDelegateFailure("messageArrived", e.displayText());
    } catch (std::exception const& e) {
        self->logDelegateFailure("messageArrived", e.what());
    }
    if (!event.handled) {
        return 0;
    }
    MQTTClient_freeMessage(&message);
    MQTTClient_free(topicName);
    return 1;
}

} // namespace mqtt2
} // namespace arvolt
