/*
 * Runs the broker connection from one worker thread that sleeps on an event, connects, then sends
 * queued unsubscriptions and subscriptions. Callers of subscribe() and unsubscribe() just queue a
 * change and set the event, whereas publish() connects if needed and sends on the caller's own
 * thread. init() has to come first, because it starts the worker and sets the enabled flag without
 * which nothing connects. Client events update the service status, and a lost connection wakes the
 * worker to try again.
 */
#include "ConnectTask.h"

#include "ConfigurationParser.h"
#include "CountedPublish.h"
#include "MQTTClientImpl.h"
#include "PublishErrorException.h"
#include "StatusCode.h"

#include <arvolt/service/DelayCalculator.h>
#include <arvolt/service/ServiceStatusHelper.h>

#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>

namespace arvolt {

namespace {

// Both overloads stand ahead of carryOut(): lookup from inside the template would otherwise search
// only namespace std for these argument types.
std::string const& topicOf(std::string const& topic)
{
    return topic;
}

std::string const& topicOf(std::pair<std::string, int> const& subscription)
{
    return subscription.first;
}

} // namespace

ConnectTask::ConnectTask(Poco::Logger& logger, std::shared_ptr<MQTTClientImpl> client,
                         ConfigurationParser const& parser)
    : logger_(logger), client_(std::move(client)), thread_("ConnectTask"),
      wake_(Poco::Event::EVENT_AUTORESET), status_(nullptr),
      statistics_(std::make_unique<mqtt::StatisticsBase>(parser.getPublishErrorTolerance()))
{
    // Client events can arrive from here on while status_ stays null until init(), hence the null
    // checks in the handlers.
    client_->connectionEstablished += Poco::delegate(this, &ConnectTask::onConnectionEstablished);
    client_->connectionLost += Poco::delegate(this, &ConnectTask::onConnectionLost);
    statistics_->toleranceReached += Poco::delegate(this, &ConnectTask::onReconnect);
}

ConnectTask::~ConnectTask()
{
    // The thread reads every member: it ends before any of them goes.
    shutdown_ = 1;
    // A disabled worker waits with no time limit, so without this wake the join would hang.
    runThread();
    thread_.join();
    client_->connectionEstablished -= Poco::delegate(this, &ConnectTask::onConnectionEstablished);
    client_->connectionLost -= Poco::delegate(this, &ConnectTask::onConnectionLost);
    statistics_->toleranceReached -= Poco::delegate(this, &ConnectTask::onReconnect);
}

signed char ConnectTask::errorCode(std::exception const& e, BrokerLinkErrorCodes fallback)
{
    return statusCodeOf(e, static_cast<signed char>(fallback));
}

void ConnectTask::init(ServiceStatusHelper& status, bool const& enableConnection)
{
    // Set before the thread starts, since the thread reports through it.
    status_ = &status;
    thread_.start(*this);
    status.setStatus(false, 0, "");
    // Enabled only after the initial status is written, so that this status cannot overwrite the
    // result of a first connect.
    enabled_ = enableConnection ? 1 : 0;
    runThread();
}

void ConnectTask::runThread()
{
    wake_.set();
}

void ConnectTask::run()
{
    DelayCalculator delay(1000, 32000, 1);
    bool firstDelay = true;
    long waitMs = 1;
    while (shutdown_ == 0) {
        // Ends early when the event is set, so a queued change or a lost connection cuts the retry
        // delay short.
        wake_.tryWait(waitMs);
        // A disabled task sleeps until it is enabled or shut down; both set the event.
        while (shutdown_ == 0 && enabled_ == 0) {
            wake_.wait();
        }
        if (shutdown_ != 0) {
            break;
        }
        if (doConnect()) {
            // Unsubscriptions go first, and a failure among them holds back the subscriptions: a
            // topic dropped and then requested again must end up subscribed.
            if (doUnsubscribe()) {
                doSubscribe();
            }
            delay.reset();
            firstDelay = false;
        } else if (firstDelay) {
            // A failure on the very first attempt keeps the starting delay; later failures call
            // calculate().
            firstDelay = false;
        } else {
            delay.calculate();
        }
        waitMs = static_cast<long>(delay.value());
    }
}

bool ConnectTask::doConnect()
{
    // publish() also gets here, so a disabled connection is refused for its callers too, with the
    // status left as it is.
    if (enabled_ == 0) {
        return false;
    }
    try {
        client_->connect();
        return true;
    } catch (std::exception const& e) {
        if (status_ != nullptr) {
            status_->setStatusOnChange(false, errorCode(e, BrokerLinkErrorCodes::Failure), utilh::getWhat(e));
        }
        return false;
    }
}

void ConnectTask::doDisconnect()
{
    try {
        client_->disconnect(1000);
    } catch (std::exception const& e) {
        std::string const reason = utilh::getWhat(e);
        if (status_ != nullptr) {
            status_->setStatusOnChange(false, errorCode(e, BrokerLinkErrorCodes::Failure), reason);
        }
        if (logger_.warning()) {
            logger_.warning("doDisconnect thrown an exception. Reason: " + reason);
        }
    }
}

// An entry leaves the list only once its call has returned. With a, b, c pending and b failing, a
// is removed and c, b remain, so the next pass starts with c and one bad topic cannot block the
// rest. The caller's lock is held during the broker calls, so subscribe() and unsubscribe() may
// wait for them.
template <class Entry, class Apply>
bool ConnectTask::carryOut(std::list<Entry>& pending, char const* operation, Apply const& apply)
{
    while (!pending.empty() && shutdown_ == 0) {
        Entry const entry = pending.front();
        try {
            apply(entry);
            pending.pop_front();
        } catch (std::exception const& e) {
            std::string const reason = utilh::getWhat(e);
            if (status_ != nullptr) {
                status_->setError(errorCode(e, BrokerLinkErrorCodes::Failure), reason);
            }
            if (logger_.warning()) {
                logger_.warning(Poco::format("ConnectTask '%s' failed for: (%s). Reason: %s",
                                             std::string(operation), topicOf(entry), reason));
            }
            // The failed change waits behind the others for the next pass.
            pending.splice(pending.end(), pending, pending.begin());
            return false;
        }
    }
    return true;
}

bool ConnectTask::doUnsubscribe()
{
    Poco::Mutex::ScopedLock lock(unsubscriptionMutex_);
    return carryOut(pendingUnsubscriptions_, "unsubscribe",
                    [this](std::string const& topic) { client_->unsubscribe(topic); });
}

bool ConnectTask::doSubscribe()
{
    Poco::Mutex::ScopedLock lock(subscriptionMutex_);
    return carryOut(pendingSubscriptions_, "subscribe", [this](std::pair<std::string, int> const& entry) {
        client_->subscribe(entry.first, entry.second);
    });
}

void ConnectTask::subscribe(std::string const& topic, int qos)
{
    Poco::Mutex::ScopedLock lock(subscriptionMutex_);
    pendingSubscriptions_.emplace_back(topic, qos);
    runThread();
}

void ConnectTask::unsubscribe(std::string const& topic)
{
    {
        // A subscription still queued would be sent after the unsubscription, as run() works in
        // that order, and leave the topic subscribed.
        Poco::Mutex::ScopedLock lock(subscriptionMutex_);
        pendingSubscriptions_.remove_if([&topic](auto const& entry) { return entry.first == topic; });
    }
    Poco::Mutex::ScopedLock lock(unsubscriptionMutex_);
    pendingUnsubscriptions_.push_back(topic);
    runThread();
}

void ConnectTask::publish(std::string const& topic, IoT::MQTT::Message const& message)
{
    if (shutdown_ != 0) {
        throw PublishErrorException("Shutdown in progress");
    }
    if (!client_->connected() && !doConnect()) {
        throw PublishErrorException("Connection with the broker interrupted");
    }
    publishCounted<PublishErrorException>(*client_, *statistics_, logger_, topic, message,
                                          "Publish failed for: '%s'. Reason: '%s'");
}

void ConnectTask::doEnableConnection(bool enable)
{
    // Cleared before disconnecting, so that doConnect() refuses to bring the connection back.
    enabled_ = enable ? 1 : 0;
    if (enable) {
        runThread();
        return;
    }
    if (status_ != nullptr) {
        status_->setStatusOnChange(false, 0, "");
    }
    doDisconnect();
}

void ConnectTask::onReconnect(void const*)
{
    reconnectIfUp([this] { return client_->connected(); });
}

void ConnectTask::onConnectionEstablished(void const*, IoT::MQTT::ConnectionEstablishedEvent const&)
{
    if (status_ != nullptr) {
        status_->setStatusOnChange(true, 0, "");
    }
    if (logger_.information()) {
        logger_.information("MQTT connection Established");
    }
}

void ConnectTask::onConnectionLost(void const*, IoT::MQTT::ConnectionLostEvent const& event)
{
    if (status_ != nullptr) {
        status_->setStatusOnChange(false, -1, event.cause);
    }
    if (logger_.information()) {
        logger_.information("MQTT connection Lost");
    }
    runThread();
}

void ConnectTask::shutdown()
{
    // Stops carryOut() after its current entry, which frees the list mutexes taken below.
    shutdown_ = 1;
    runThread();
    {
        Poco::Mutex::ScopedLock lock(subscriptionMutex_);
        pendingSubscriptions_.clear();
    }
    {
        Poco::Mutex::ScopedLock lock(unsubscriptionMutex_);
        pendingUnsubscriptions_.clear();
    }
    if (status_ != nullptr) {
        status_->setStatusOnChange(false, 0, "");
    }
    // The worker must be gone before the disconnect, or it could connect again afterwards.
    thread_.join();
    doDisconnect();
}

} // namespace arvolt
