#include "ConnectTask.h"

#include "ConfigurationParser.h"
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

ConnectTask::ConnectTask(Poco::Logger& logger, std::shared_ptr<MQTTClientImpl> client,
                         ConfigurationParser const& parser)
    : logger_(logger), client_(std::move(client)), thread_("ConnectTask"),
      wake_(Poco::Event::EVENT_AUTORESET), status_(nullptr),
      statistics_(std::make_unique<mqtt::StatisticsBase>(parser.getPublishErrorTolerance()))
{
    client_->connectionEstablished += Poco::delegate(this, &ConnectTask::onConnectionEstablished);
    client_->connectionLost += Poco::delegate(this, &ConnectTask::onConnectionLost);
    statistics_->toleranceReached += Poco::delegate(this, &ConnectTask::onReconnect);
}

ConnectTask::~ConnectTask()
{
    // The thread reads every member: it ends before any of them goes.
    shutdown_ = 1;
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
    status_ = &status;
    thread_.start(*this);
    status.setStatus(false, 0, "");
    connectionEnabled_ = enableConnection ? 1 : 0;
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
        wake_.tryWait(waitMs);
        // A disabled task sleeps until it is enabled or shut down; both set the event.
        while (shutdown_ == 0 && connectionEnabled_ == 0) {
            wake_.wait();
        }
        if (shutdown_ != 0) {
            break;
        }
        if (doConnect()) {
            if (doUnsubscribe()) {
                doSubscribe();
            }
            delay.reset();
            firstDelay = false;
        } else if (firstDelay) {
            firstDelay = false;
        } else {
            delay.calculate();
        }
        waitMs = static_cast<long>(delay.value());
    }
}

bool ConnectTask::doConnect()
{
    if (connectionEnabled_ == 0) {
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

bool ConnectTask::doUnsubscribe()
{
    Poco::Mutex::ScopedLock lock(unsubscriptionMutex_);
    while (!pendingUnsubscriptions_.empty() && shutdown_ == 0) {
        std::string const topic = pendingUnsubscriptions_.front();
        try {
            client_->unsubscribe(topic);
            pendingUnsubscriptions_.pop_front();
        } catch (std::exception const& e) {
            std::string const reason = utilh::getWhat(e);
            if (status_ != nullptr) {
                status_->setError(errorCode(e, BrokerLinkErrorCodes::Failure), reason);
            }
            if (logger_.warning()) {
                logger_.warning(
                    Poco::format("ConnectTask 'unsubscribe' failed for: (%s). Reason: %s", topic, reason));
            }
            pendingUnsubscriptions_.splice(pendingUnsubscriptions_.end(), pendingUnsubscriptions_,
                                           pendingUnsubscriptions_.begin());
            return false;
        }
    }
    return true;
}

bool ConnectTask::doSubscribe()
{
    Poco::Mutex::ScopedLock lock(subscriptionMutex_);
    while (!pendingSubscriptions_.empty() && shutdown_ == 0) {
        auto const entry = pendingSubscriptions_.front();
        try {
            client_->subscribe(entry.first, entry.second);
            pendingSubscriptions_.pop_front();
        } catch (std::exception const& e) {
            std::string const reason = utilh::getWhat(e);
            if (status_ != nullptr) {
                status_->setError(errorCode(e, BrokerLinkErrorCodes::Failure), reason);
            }
            if (logger_.warning()) {
                logger_.warning(Poco::format("ConnectTask 'subscribe' failed for: (%s). Reason: %s",
                                             entry.first, reason));
            }
            pendingSubscriptions_.splice(pendingSubscriptions_.end(), pendingSubscriptions_,
                                         pendingSubscriptions_.begin());
            return false;
        }
    }
    return true;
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
    try {
        client_->publishMessage(topic, message);
    } catch (std::exception const& e) {
        std::string const reason = utilh::getWhat(e);
        statistics_->reportPublishFailure(topic);
        if (logger_.error()) {
            logger_.error(Poco::format("Publish failed for: '%s'. Reason: '%s'", topic, reason));
        }
        throw PublishErrorException(Poco::format("Publish failed for '%s'. Reason: '%s'", topic, reason));
    }
    statistics_->reportPublishSuccess(topic);
}

void ConnectTask::enableConnection(bool enable)
{
    Poco::Mutex::ScopedLock lock(enableMutex_);
    doEnableConnection(enable);
}

void ConnectTask::doEnableConnection(bool enable)
{
    connectionEnabled_ = enable ? 1 : 0;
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
    Poco::Mutex::ScopedLock lock(enableMutex_);
    if (connectionEnabled_ != 0 && client_->connected()) {
        doEnableConnection(false);
        doEnableConnection(true);
    }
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
    thread_.join();
    doDisconnect();
}

} // namespace arvolt
