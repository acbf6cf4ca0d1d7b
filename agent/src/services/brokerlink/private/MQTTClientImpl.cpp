#include "MQTTClientImpl.h"

#include "ConnectBudget.h"
#include "PahoMessage.h"
#include "RedactedUri.h"
#include "TlsSetUp.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <cstring>

namespace arvolt {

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
        MQTTClient_global_init(&init);
        return true;
    }();
    (void)initialised;
}

char const* textOrNull(std::string const& text)
{
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

MQTTClientImpl::MQTTClientImpl(std::string const& serverURI, std::string const& clientId,
                               ConnectOptions const& options)
    : clientId_(clientId), serverURI_(serverURI), options_(options), handle_(nullptr),
      logger_(Poco::Logger::get("Arvolt_" + clientId)), publishWaitCount_(publishWaitCountFor(options))
{
    initialiseLibraryOnce();
    updateErrCodeTranslationTable();
    int const rc = MQTTClient_create(&handle_, serverURI_.c_str(), clientId_.c_str(),
                                     MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    if (rc != MQTTCLIENT_SUCCESS) {
        throw Poco::SystemException("Cannot create MQTT client", errorMessage(rc), rc);
    }
    MQTTClient_setCallbacks(handle_, this, onConnectionLost, onMessageArrived, onMessageDelivered);

    std::string secureURI = serverURI_;
    for (auto const& uri : options_.serverURIs) {
        if (isSecureURI(uri)) {
            secureURI = uri;
        }
    }
    warnWhenServerUnchecked(logger_, clientId_, secureURI, options_.SSLEnableServerCertAuth);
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

void MQTTClientImpl::updateErrCodeTranslationTable()
{
    using C = BrokerLinkErrorCodes;
    errorTable_ = {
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
    };
}

std::string MQTTClientImpl::errorMessage(int rc) const
{
    auto const it = errorTable_.find(rc);
    return it == errorTable_.end() ? "unknown error" : it->second.second;
}

BrokerLinkErrorCodes MQTTClientImpl::serviceErrorCode(int rc) const
{
    auto const it = errorTable_.find(rc);
    return it == errorTable_.end() ? BrokerLinkErrorCodes::Failure : it->second.first;
}

void MQTTClientImpl::fail(std::string const& message, int rc) const
{
    throw Poco::IOException(message, errorMessage(rc), static_cast<int>(serviceErrorCode(rc)));
}

std::string const& MQTTClientImpl::id() const
{
    return clientId_;
}

std::string const& MQTTClientImpl::serverURI() const
{
    return serverURI_;
}

ConnectOptions const& MQTTClientImpl::getConnectOptions() const
{
    return options_;
}

bool MQTTClientImpl::connected() const
{
    return connected_.load(std::memory_order_acquire);
}

IoT::MQTT::ConnectionInfo MQTTClientImpl::connect()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    if (MQTTClient_isConnected(handle_) != 0) {
        connected_.store(true, std::memory_order_release);
        return connectionInfo_;
    }
    if (logger_.information()) {
        logger_.information("Connecting MQTT client \"" + clientId_ + "\" to server \"" +
                            withoutUserInfo(serverURI_) + "\"...");
    }
    connectImpl(options_);
    return connectionInfo_;
}

void MQTTClientImpl::connectImpl(ConnectOptions const& options)
{
    MQTTClient_connectOptions connectOptions = MQTTClient_connectOptions_initializer;
    connectOptions.struct_version = 5;
    MQTTClient_willOptions will = MQTTClient_willOptions_initializer;
    will.struct_version = 1;
    MQTTClient_SSLOptions ssl;
    setUpTls(ssl, options);

    connectOptions.keepAliveInterval = options.KeepAliveInterval;
    connectOptions.cleansession = options.CleanSession ? 1 : 0;
    connectOptions.reliable = options.Reliable ? 1 : 0;
    connectOptions.username = textOrNull(options.Username);
    connectOptions.password = nullptr;
    connectOptions.binarypwd.len = static_cast<int>(options.Password.size());
    connectOptions.binarypwd.data = options.Password.empty() ? nullptr : options.Password.data();
    connectOptions.retryInterval = options.RetryInterval;
    connectOptions.MQTTVersion = options.MQTTVersion;

    connectOptions.ssl = &ssl;

    std::vector<char*> uris;
    for (auto const& uri : options.serverURIs) {
        uris.push_back(const_cast<char*>(uri.c_str()));
    }
    if (!uris.empty()) {
        connectOptions.serverURIcount = static_cast<int>(uris.size());
        connectOptions.serverURIs = uris.data();
    }

    if (!options.WillTopic.empty()) {
        will.topicName = options.WillTopic.c_str();
        will.message = nullptr;
        will.payload.len = static_cast<int>(options.WillMessage.size());
        will.payload.data = options.WillMessage.data();
        will.retained = options.WillRetained ? 1 : 0;
        will.qos = options.WillQoS;
        connectOptions.will = &will;
    }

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
            connected_.store(true, std::memory_order_release);
            break;
        }
        if (!budget.retryAfterFailure(started.elapsed())) {
            throw Poco::IOException(Poco::format("Cannot connect to MQTT server \"%s\": %s",
                                                 withoutUserInfo(serverURI_), errorMessage(rc)),
                                    static_cast<int>(serviceErrorCode(rc)));
        }
        if (logger_.notice()) {
            logger_.notice(
                Poco::format("Failed to connect at attempt %d: " + errorMessage(rc) + " (%d) - will retry.",
                             budget.failedAttempt(), static_cast<int>(serviceErrorCode(rc))));
        }
    }

    if (logger_.information()) {
        logger_.information("Connected to MQTT server \"" + withoutUserInfo(serverURI_) + "\".");
    }
    if (connectOptions.returned.serverURI != nullptr) {
        connectionInfo_.serverURI = connectOptions.returned.serverURI;
    }
    connectionInfo_.sessionPresent = connectOptions.returned.sessionPresent != 0;
    if (!connectionInfo_.sessionPresent) {
        try {
            resubscribe();
        } catch (Poco::Exception const& e) {
            if (logger_.warning()) {
                logger_.warning("Failed to resubscribe client \"" + clientId_ +
                                "\" to previously subscribed topics: " + e.displayText());
            }
        }
    }

    IoT::MQTT::ConnectionEstablishedEvent const event{connectionInfo_};
    mutex_.unlock();
    try {
        connectionEstablished.notify(this, event);
    } catch (...) {
        mutex_.lock();
        throw;
    }
    mutex_.lock();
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

void MQTTClientImpl::connectAsync()
{
    throw Poco::SystemException("Method not implemented");
}

void MQTTClientImpl::disconnect(int timeoutMs)
{
    FlagGuard const disconnecting(disconnecting_);
    Poco::Mutex::ScopedLock lock(mutex_);
    if (MQTTClient_isConnected(handle_) == 0) {
        connected_.store(false, std::memory_order_release);
        return;
    }
    int const rc = MQTTClient_disconnect(handle_, timeoutMs);
    connected_.store(MQTTClient_isConnected(handle_) != 0, std::memory_order_release);
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to disconnect from MQTT server", rc);
    }
    connectionInfo_ = IoT::MQTT::ConnectionInfo();
    // A publish still waiting for its acknowledgement has lost its connection.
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

    Poco::Mutex::ScopedLock lock(mutex_);
    CompletionWait::Mark const before = message.qos > 0 ? completion_.mark() : CompletionWait::Mark{};
    MQTTClient_deliveryToken token = 0;
    int rc = MQTTClient_publish(handle_, topic.c_str(), static_cast<int>(length), bytes, message.qos,
                                message.retained ? 1 : 0, &token);
    if (rc == MQTTCLIENT_SUCCESS && message.qos > 0) {
        rc = waitForDelivery(token, before);
    }
    if (rc == MQTTCLIENT_DISCONNECTED) {
        // The library saw the loss before its callback told us.
        connected_.store(false, std::memory_order_release);
    }
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to complete the message publishing on topic \"" + topic + "\"", rc);
    }
    return token;
}

int MQTTClientImpl::waitForDelivery(int token, CompletionWait::Mark const& before)
{
    switch (completion_.wait(token, before, publishWaitCount_)) {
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

void MQTTClientImpl::unsubscribeMany(std::vector<std::string> const&)
{
    throw Poco::SystemException("Method not implemented");
}

IoT::MQTT::ConnectionInfo MQTTClientImpl::connectionInfo() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return connectionInfo_;
}

void MQTTClientImpl::onConnectionLost(void* context, char* cause)
{
    auto* self = static_cast<MQTTClientImpl*>(context);
    CompletionWait::CallbackScope const running(self->completion_);
    self->connected_.store(false, std::memory_order_release);
    self->completion_.connectionEnded();
    if (self->logger_.warning()) {
        self->logger_.warning("MQTT client \"" + self->clientId_ + "\" has lost connection to server \"" +
                              withoutUserInfo(self->serverURI_) + "\".");
    }
    IoT::MQTT::ConnectionLostEvent const event{cause != nullptr ? cause : ""};
    try {
        self->connectionLost.notify(self, event);
    } catch (Poco::Exception const& e) {
        if (self->logger_.error()) {
            self->logger_.error("connectionLost event delegate leaked exception: " + e.displayText());
        }
    } catch (std::exception const& e) {
        if (self->logger_.error()) {
            self->logger_.error(std::string("connectionLost event delegate leaked exception: ") + e.what());
        }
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
        if (self->logger_.error()) {
            self->logger_.error("messageDelivered event delegate leaked exception: " + e.displayText());
        }
    } catch (std::exception const& e) {
        if (self->logger_.error()) {
            self->logger_.error(std::string("messageDelivered event delegate leaked exception: ") + e.what());
        }
    }
}

int MQTTClientImpl::onMessageArrived(void* context, char* topicName, int topicLen,
                                     MQTTClient_message* message)
{
    auto* self = static_cast<MQTTClientImpl*>(context);
    CompletionWait::CallbackScope const running(self->completion_);
    IoT::MQTT::MessageArrivedEvent event = arrivedEvent(topicName, topicLen, *message);
    // A message the delegates fail on is logged and taken all the same: handing it back would have
    // the library deliver it again at once, for ever.
    try {
        self->messageArrived.notify(self, event);
    } catch (Poco::Exception const& e) {
        if (self->logger_.error()) {
            self->logger_.error("messageArrived event delegate leaked exception: " + e.displayText());
        }
    } catch (std::exception const& e) {
        if (self->logger_.error()) {
            self->logger_.error(std::string("messageArrived event delegate leaked exception: ") + e.what());
        }
    }
    MQTTClient_freeMessage(&message);
    MQTTClient_free(topicName);
    return 1;
}

} // namespace arvolt
