/*
 * Drives one handle of the synchronous MQTT C library and turns its result codes into exceptions
 * and its callbacks into events. Methods that use the handle take mutex_; the three static
 * callbacks arrive without it and pass their news on through connected_ and completion_. A connect
 * keeps the mutex through all its attempts, then renews subscribedTopics_ if the broker held no
 * session, and fires its event last. A disconnect raises disconnecting_ before it asks for the
 * mutex, which is how it ends a connect loop that is still running. Sending and waiting for
 * completion are separate steps, so the wait does not need the mutex.
 */
#include "PahoClient.h"

#include "PahoMessage.h"
#include "RedactedUri.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/ScopedUnlock.h>
#include <Poco/Timestamp.h>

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
    // A function-local static is initialised once, even when several threads create their first
    // client together; later calls skip the lambda.
    static bool const initialised = [] {
        // OpenSSL initialisation stays with the application.
        MQTTClient_init_options init = MQTTClient_init_options_initializer;
        init.do_openssl_init = 0;
        MQTTClient_global_init(&init);
        return true;
    }();
    (void)initialised;
}

// Entries follow the order of resultCodes, plus one at the end for codes not in it: -3 is at index
// 3, "client disconnected", 5 is at 14, and 42 is not found, so it gets index 15, "unknown error".
// A new code needs an entry at the same place in both tables.
std::string const resultTexts[PahoClient::resultCount + 1] = {
    "success",
    "failure",
    "persistence error",
    "client disconnected",
    "maximum number of in-flight messages exceeded",
    "invalid UTF-8 string",
    "NULL parameter",
    "topic name truncated",
    "bad structure",
    "invalid QoS value",
    "connection refused - unacceptable protocol version",
    "connection refused - identifier rejected",
    "connection refused - server unavailable",
    "connection refused - bad username or password",
    "connection refused - not authorized",
    "unknown error",
};

} // namespace

int const PahoClient::resultCodes[PahoClient::resultCount] = {0,  -1, -2, -3, -4, -5, -6, -7,
                                                              -8, -9, 1,  2,  3,  4,  5};

std::size_t PahoClient::resultIndex(int rc)
{
    return static_cast<std::size_t>(std::find(std::begin(resultCodes), std::end(resultCodes), rc) -
                                    std::begin(resultCodes));
}

std::string const& PahoClient::resultText(int rc)
{
    return resultTexts[resultIndex(rc)];
}

PahoClient::PahoClient(std::string const& serverURI, std::string const& clientId, Poco::Logger& logger,
                       int publishWaitCount)
    : clientId_(clientId), serverURI_(serverURI), handle_(nullptr), logger_(logger),
      publishWaitCount_(publishWaitCount)
{
    initialiseLibraryOnce();
    int const rc = MQTTClient_create(&handle_, serverURI_.c_str(), clientId_.c_str(),
                                     MQTTCLIENT_PERSISTENCE_NONE, nullptr);
    if (rc != MQTTCLIENT_SUCCESS) {
        throw Poco::SystemException("Cannot create MQTT client", resultText(rc), rc);
    }
    // The library accepts callbacks only while the client is not connected, so they are set here,
    // before a connect can happen. The object's address is the context, which is one reason it
    // cannot be copied.
    MQTTClient_setCallbacks(handle_, this, onConnectionLost, onMessageArrived, onMessageDelivered);
}

PahoClient::~PahoClient()
{
    // This wait comes before the lock because a delegate still running in a callback may call a
    // method that needs the mutex; waiting with the mutex held could then deadlock.
    completion_.waitForCallbacks();
    Poco::Mutex::ScopedLock lock(mutex_);
    subscribedTopics_.clear();
    MQTTClient_destroy(&handle_);
}

void PahoClient::fail(std::string const& message, int rc) const
{
    throw Poco::IOException(message, resultText(rc), serviceCode(rc));
}

std::string const& PahoClient::id() const
{
    return clientId_;
}

std::string const& PahoClient::serverURI() const
{
    return serverURI_;
}

bool PahoClient::connected() const
{
    return connected_.load(std::memory_order_acquire);
}

IoT::MQTT::ConnectionInfo PahoClient::connect()
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // On a live connection a repeated call makes no attempt and fires no event; it returns the
    // details already held.
    if (MQTTClient_isConnected(handle_) != 0) {
        connected_.store(true, std::memory_order_release);
        return connectionInfo_;
    }
    if (logger_.information()) {
        logger_.information(Poco::format("Connecting MQTT client \"%s\" to server \"%s\"...", clientId_,
                                         withoutUserInfo(serverURI_)));
    }
    connectImpl();
    return connectionInfo_;
}

void PahoClient::connectWithin(MQTTClient_connectOptions& options, std::vector<std::string> const& serverURIs,
                               ConnectBudget& budget)
{
    // The pointers borrow the text of serverURIs, and the options point into this vector, so both
    // must stay unchanged until the attempts are over. The cast is there because the C structure
    // takes non-const text.
    std::vector<char*> uris;
    for (auto const& uri : serverURIs) {
        uris.push_back(const_cast<char*>(uri.c_str()));
    }
    if (!uris.empty()) {
        options.serverURIcount = static_cast<int>(uris.size());
        options.serverURIs = uris.data();
    }
    int rc = MQTTCLIENT_FAILURE;
    Attempts const outcome = attempt(options, budget, rc, [this](int failed, int code) {
        if (logger_.notice()) {
            logger_.notice(Poco::format("Failed to connect at attempt %d: %s (%d) - will retry.", failed,
                                        resultText(code), retryCode(code)));
        }
    });
    // The disconnect that interrupted the loop is waiting for the mutex and closes whatever the
    // last attempt opened. So nothing is thrown, no event fires, and connect() returns the details
    // as they stood.
    if (outcome == Attempts::Interrupted) {
        return;
    }
    if (outcome == Attempts::Failed) {
        throw Poco::IOException(
            Poco::format("Cannot connect to MQTT server \"%s\"", withoutUserInfo(serverURI_)), resultText(rc),
            serviceCode(rc));
    }
    established(options);
}

PahoClient::Attempts PahoClient::attempt(MQTTClient_connectOptions& options, ConnectBudget& budget, int& rc,
                                         std::function<void(int, int)> const& retrying)
{
    for (;;) {
        // Set again on each round, since the budget changes the time-out after a failure.
        options.connectTimeout = budget.attemptTimeout();
        Poco::Timestamp const started;
        rc = MQTTClient_connect(handle_, &options);
        // Tested before the result, so an attempt that succeeded while a disconnect was waiting
        // also counts as interrupted and does not set connected_.
        if (disconnecting_ != 0) {
            return Attempts::Interrupted;
        }
        if (rc == MQTTCLIENT_SUCCESS) {
            connected_.store(true, std::memory_order_release);
            return Attempts::Connected;
        }
        // With a ConnectTimeout of 30 and an InitialConnectTimeout of 0 this ends after the first
        // failure, even when ConnectRetries is 1, because retries need an initial time-out of at
        // least 1.
        if (!budget.retryAfterFailure(started.elapsed())) {
            return Attempts::Failed;
        }
        retrying(budget.failedAttempt(), rc);
    }
}

void PahoClient::established(MQTTClient_connectOptions const& options)
{
    if (logger_.information()) {
        logger_.information(Poco::format("Connected to MQTT server \"%s\".", withoutUserInfo(serverURI_)));
    }
    if (options.returned.serverURI != nullptr) {
        connectionInfo_.serverURI = options.returned.serverURI;
    }
    connectionInfo_.sessionPresent = options.returned.sessionPresent != 0;
    // With a session present the broker still has the subscriptions, so they are renewed only
    // without one. A failed renewal is logged and does not undo the connect; the topics stay in
    // subscribedTopics_ here for the next try.
    if (!connectionInfo_.sessionPresent) {
        try {
            resubscribe();
        } catch (Poco::Exception const& e) {
            if (logger_.warning()) {
                logger_.warning(
                    Poco::format("Failed to resubscribe client \"%s\" to previously subscribed topics: %s",
                                 clientId_, e.displayText()));
            }
            resubscriptionFailed();
        }
    }
    IoT::MQTT::ConnectionEstablishedEvent const event{connectionInfo_};
    // Delegates run without the mutex, so other threads can use the client meanwhile. The guard
    // locks again on leaving, also by an exception, because the callers still count on holding it.
    // The mutex is recursive and this releases one level, so a thread that already held it before
    // connect() would keep it locked.
    Poco::ScopedUnlock<Poco::Mutex> unlock(mutex_);
    connectionEstablished.notify(this, event);
}

void PahoClient::resubscribe()
{
    if (subscribedTopics_.empty()) {
        return;
    }
    subscribeAll(heldTopics(), "Failed to resubscribe to topics");
}

std::vector<IoT::MQTT::TopicQoS> PahoClient::heldTopics() const
{
    std::vector<IoT::MQTT::TopicQoS> topics;
    for (auto const& entry : subscribedTopics_) {
        topics.push_back({entry.first, entry.second});
    }
    return topics;
}

void PahoClient::subscribeAll(std::vector<IoT::MQTT::TopicQoS> const& topics, char const* failure)
{
    // Name and QoS of a topic share an index in the two arrays. The names borrow the text of
    // `topics`, which has to outlive the call.
    std::vector<char*> names;
    std::vector<int> qos;
    for (auto const& entry : topics) {
        names.push_back(const_cast<char*>(entry.topic.c_str()));
        qos.push_back(entry.qos);
    }
    int const rc =
        MQTTClient_subscribeMany(handle_, static_cast<int>(names.size()), names.data(), qos.data());
    if (rc != MQTTCLIENT_SUCCESS) {
        fail(failure, rc);
    }
}

void PahoClient::connectAsync()
{
    throw Poco::SystemException("Method not implemented");
}

void PahoClient::disconnect(int timeoutMs)
{
    // Raised before the lock, because a connect loop holds the mutex during all its attempts; it
    // sees the flag when its current attempt returns and gives up the rest.
    FlagGuard const disconnecting(disconnecting_);
    Poco::Mutex::ScopedLock lock(mutex_);
    // Without a connection there is nothing to close: no event fires and waiting publishes are not
    // told.
    if (MQTTClient_isConnected(handle_) == 0) {
        connected_.store(false, std::memory_order_release);
        return;
    }
    int const rc = MQTTClient_disconnect(handle_, timeoutMs);
    // Asks the library again and does not assume the outcome, since a failed disconnect may leave
    // the connection up.
    connected_.store(MQTTClient_isConnected(handle_) != 0, std::memory_order_release);
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to disconnect from MQTT server", rc);
    }
    connectionInfo_ = IoT::MQTT::ConnectionInfo();
    // A publish still waiting for its completion has lost its connection.
    completion_.connectionEnded();
    Poco::ScopedUnlock<Poco::Mutex> unlock(mutex_);
    connectionClosed.notify(this);
}

std::vector<IoT::MQTT::TopicQoS> PahoClient::subscribedTopics() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return heldTopics();
}

IoT::MQTT::Statistics PahoClient::statistics() const
{
    throw Poco::SystemException("Method not implemented");
}

int PahoClient::publish(std::string const& topic, std::string const& payload, int qos)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    MQTTClient_deliveryToken token = 0;
    // Returns once the library has accepted the message, without waiting for delivery; the token
    // identifies it in the later delivery event. Messages sent this way are not retained.
    int const rc = MQTTClient_publish(handle_, topic.c_str(), static_cast<int>(payload.size()),
                                      payload.data(), qos, 0, &token);
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to publish message on topic \"" + topic + "\"", rc);
    }
    return token;
}

int PahoClient::send(std::string const& topic, IoT::MQTT::Message const& message,
                     MQTTClient_deliveryToken& token)
{
    auto const [bytes, length] = payloadBytes(message);
    Poco::Mutex::ScopedLock lock(mutex_);
    // The result is handed back and not thrown, and the token has a meaning only with
    // MQTTCLIENT_SUCCESS.
    int const rc = MQTTClient_publish(handle_, topic.c_str(), static_cast<int>(length), bytes, message.qos,
                                      message.retained ? 1 : 0, &token);
    if (rc == MQTTCLIENT_DISCONNECTED) {
        // The library saw the loss before its callback told us.
        connected_.store(false, std::memory_order_release);
    }
    return rc;
}

int PahoClient::waitForCompletion(int token, CompletionWait::Mark const& before)
{
    // The count bounds the wait: a keep-alive of 60 and a retry interval of 20 give 61 one-second
    // waits, and 5 with 5 gives 11.
    switch (completion_.wait(token, before, publishWaitCount_)) {
    case CompletionWait::Result::Completed:
        return MQTTCLIENT_SUCCESS;
    case CompletionWait::Result::ConnectionEnded:
        connected_.store(false, std::memory_order_release);
        return MQTTCLIENT_DISCONNECTED;
    // Anything else is a plain failure and leaves connected_ alone, as it says nothing about the
    // connection.
    default:
        return MQTTCLIENT_FAILURE;
    }
}

void PahoClient::subscribe(std::string const& topic, int qos)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    int const rc = MQTTClient_subscribe(handle_, topic.c_str(), qos);
    if (rc != MQTTCLIENT_SUCCESS) {
        fail("Failed to subscribe to topic \"" + topic + "\"", rc);
    }
    // Recorded after success, so a subscription that failed is not renewed later. Subscribing
    // again to the same topic replaces its QoS.
    subscribedTopics_[topic] = qos;
}

void PahoClient::subscribeMany(std::vector<IoT::MQTT::TopicQoS> const& topics)
{
    if (topics.empty()) {
        return;
    }
    Poco::Mutex::ScopedLock lock(mutex_);
    // Throws on failure before the loop below, so a failed call records none of its topics.
    subscribeAll(topics, "Failed to subscribe to multiple topics");
    for (auto const& entry : topics) {
        subscribedTopics_[entry.topic] = entry.qos;
    }
}

void PahoClient::unsubscribe(std::string const& topic)
{
    Poco::Mutex::ScopedLock lock(mutex_);
    // Without a connection the topic is just forgotten, which keeps resubscribe() from asking for
    // it again. With one, a refused request throws before the erase, and the topic stays held.
    if (MQTTClient_isConnected(handle_) != 0) {
        int const rc = MQTTClient_unsubscribe(handle_, topic.c_str());
        if (rc != MQTTCLIENT_SUCCESS) {
            fail("Failed to unsubscribe from topic \"" + topic + "\"", rc);
        }
    }
    subscribedTopics_.erase(topic);
}

void PahoClient::unsubscribeMany(std::vector<std::string> const&)
{
    throw Poco::SystemException("Method not implemented");
}

IoT::MQTT::ConnectionInfo PahoClient::connectionInfo() const
{
    Poco::Mutex::ScopedLock lock(mutex_);
    return connectionInfo_;
}

void PahoClient::logDelegateFailure(char const* event, std::string const& text) const
{
    if (logger_.error()) {
        logger_.error(Poco::format("%s event delegate leaked exception: %s", std::string(event), text));
    }
}

// Used by the callbacks, which the C library calls: an exception must not unwind through its
// frames. Poco::Exception derives from std::exception, so it has to be caught first for its fuller
// displayText() to be logged.
template <class Notify> void PahoClient::notifySafely(char const* event, Notify const& notify) const
{
    try {
        notify();
    } catch (Poco::Exception const& e) {
        logDelegateFailure(event, e.displayText());
    } catch (std::exception const& e) {
        logDelegateFailure(event, e.what());
    }
}

void PahoClient::onConnectionLost(void* context, char* cause)
{
    auto* self = static_cast<PahoClient*>(context);
    // Marks the callback as in progress until it returns, which the destructor waits for, so it is
    // taken before other members are used. The same holds in the other two callbacks.
    CompletionWait::CallbackScope const running(self->completion_);
    self->connected_.store(false, std::memory_order_release);
    // Done before the delegates run, so a publish waiting for its completion does not also wait
    // for a slow delegate.
    self->completion_.connectionEnded();
    if (self->warnWhenLost_ && self->logger_.warning()) {
        self->logger_.warning("MQTT client \"" + self->clientId_ + "\" has lost connection to server \"" +
                              withoutUserInfo(self->serverURI_) + "\".");
    }
    // The library may give no cause; the event then gets an empty text.
    IoT::MQTT::ConnectionLostEvent const event{cause != nullptr ? cause : ""};
    self->notifySafely("connectionLost", [&] { self->connectionLost.notify(self, event); });
}

void PahoClient::onMessageDelivered(void* context, MQTTClient_deliveryToken token)
{
    auto* self = static_cast<PahoClient*>(context);
    CompletionWait::CallbackScope const running(self->completion_);
    // Recorded ahead of the event, so a slow or failing delegate does not hold back the publish
    // that waits for this token.
    self->completion_.completed(token);
    IoT::MQTT::MessageDeliveredEvent const event{token};
    self->notifySafely("messageDelivered", [&] { self->messageDelivered.notify(self, event); });
}

int PahoClient::onMessageArrived(void* context, char* topicName, int topicLen, MQTTClient_message* message)
{
    auto* self = static_cast<PahoClient*>(context);
    CompletionWait::CallbackScope const running(self->completion_);
    IoT::MQTT::MessageArrivedEvent event = arrivedEvent(topicName, topicLen, *message);
    // A message a delegate fails on counts as handled: offered again, it would fail again, for ever.
    self->notifySafely("messageArrived", [&] { self->messageArrived.notify(self, event); });
    if (!event.handled) {
        // The library keeps the message and offers it again.
        return 0;
    }
    // Returning 1 tells the library that message and topic are now ours, so both are released here
    // with its own functions. On the path that returns 0 they must not be freed, as the library
    // still uses them.
    MQTTClient_freeMessage(&message);
    MQTTClient_free(topicName);
    return 1;
}

} // namespace arvolt
