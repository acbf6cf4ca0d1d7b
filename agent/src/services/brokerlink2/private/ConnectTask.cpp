/*
 * Runs a worker thread that sleeps until it is woken or its delay runs out, then makes one pass:
 * connect, unsubscribe, subscribe. Callers only queue topics or flip the enabled flag and wake the
 * thread, whereas publishing and disconnecting happen on the calling thread. Client events update
 * the status stream, and a lost connection also wakes the thread. init must come before any
 * publish, and shutdown ends the thread before it disconnects.
 */
#include "ConnectTask.h"

#include "BrokerLink2ErrorCodes.h"
#include "Configuration.h"
#include "CountedPublish.h"
#include "MQTTClientImpl.h"
#include "Mqtt2PublishErrorException.h"
#include "StatusCode.h"

#include <utilh/getWhat.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>

namespace arvolt {
namespace mqtt2 {

// delayShown_ can start from delay_ because the header declares delay_ first; keep that order.
ConnectTask::ConnectTask(Poco::Logger& logger, Configuration const& configuration)
    : logger_(logger), thread_("ConnectTask"), configuration_(configuration), executor_(logger),
      delay_(1000, 32000, 1), delayShown_(delay_.value())
{
}

ConnectTask::~ConnectTask()
{
    // The thread reads every member: it ends before any of them goes.
    stop_ = 1;
    executor_.shutdown();
    wake();
    thread_.join();
}

signed char ConnectTask::errorCode(std::exception const& e)
{
    return statusCodeOf(e, static_cast<signed char>(BrokerLink2ErrorCodes::Failure));
}

// Handlers, executor and status are ready before the thread starts, since its first pass may use
// them. The connection starts disabled, so passes stay idle until it is enabled.
void ConnectTask::init(core::streamcore::StreamRepository& streams, std::shared_ptr<MQTTClientImpl>& client)
{
    client_ = client;
    statistics_ = std::make_unique<StatisticsBase>(configuration_.publishErrorTolerance);
    client_->connectionEstablished += Poco::delegate(this, &ConnectTask::onConnectionEstablished);
    client_->connectionLost += Poco::delegate(this, &ConnectTask::onConnectionLost);
    statistics_->toleranceReached += Poco::delegate(this, &ConnectTask::onReconnect);
    executor_.init(client_);
    status_.init(streams, configuration_.type, configuration_.name);
    status_.setStatus(false, 0, "");
    enabled_ = 0;
    thread_.start(*this);
    wake();
}

void ConnectTask::wake()
{
    wake_.notify();
}

void ConnectTask::run()
{
    if (stop_ != 0) {
        return;
    }
    for (;;) {
        // A timeout and a wake lead to the same pass. A wake that arrives during a pass is
        // remembered, so the next wait returns at once and no request is missed.
        wake_.tryWait(static_cast<long>(delay_.value()));
        if (stop_ != 0) {
            return;
        }
        if (enabled_ == 0) {
            // While disabled the delay stays at its start, so enabling does not inherit a long
            // wait from earlier failures.
            delay_.reset();
        } else if (doConnect()) {
            delay_.reset();
            // One status error per pass, whichever batch failed.
            bool const unsubscribed = doUnsubscribe();
            // Runs even when unsubscribing failed; both results are taken before either is tested.
            bool const subscribed = doSubscribe();
            if (!unsubscribed || !subscribed) {
                SubscriptionsExecutor::Error const error = executor_.getLastError();
                status_.setError(static_cast<signed char>(error.code), error.text);
            }
        } else {
            delay_.calculate();
        }
        // Other threads read this atomic copy, because delay_ itself belongs to the task's thread.
        delayShown_ = delay_.value();
        if (stop_ != 0) {
            return;
        }
    }
}

bool ConnectTask::doConnect()
{
    try {
        client_->connect();
    } catch (std::exception const& e) {
        status_.setStatusOnChange(false, errorCode(e), utilh::getWhat(e));
        return false;
    }
    // Topics whose renewal failed with the connection are subscribed one by one like new ones.
    for (auto const& topic : client_->takeFailedResubscriptions()) {
        // They join the pending list before doSubscribe runs, so the same pass carries them out.
        pending_.add(topic.topic, topic.qos);
    }
    return true;
}

bool ConnectTask::doUnsubscribe()
{
    return executor_.unsubscribe(pending_) == 0;
}

bool ConnectTask::doSubscribe()
{
    return executor_.subscribe(pending_) == 0;
}

// A failure is put into the status and logged but not thrown, so shutdown and disabling go on
// regardless.
bool ConnectTask::doDisconnect()
{
    try {
        client_->disconnect(1000);
        return true;
    } catch (std::exception const& e) {
        std::string const reason = utilh::getWhat(e);
        status_.setStatusOnChange(false, errorCode(e), reason);
        if (logger_.warning()) {
            logger_.warning(Poco::format("doDisconnect throws an exception. Reason: %s", reason));
        }
        return false;
    }
}

// Repeating the current state does nothing. Enabling leaves the connecting to the task's thread;
// disabling disconnects here.
void ConnectTask::doEnableConnection(bool enable)
{
    if ((enabled_ != 0) == enable) {
        return;
    }
    enabled_ = enable ? 1 : 0;
    if (enable) {
        wake();
        return;
    }
    // Set before disconnecting, so that an error from doDisconnect is the later status and stays
    // visible.
    status_.setStatusOnChange(false, 0, "");
    doDisconnect();
}

void ConnectTask::subscribe(std::string const& topic, int qos)
{
    pending_.add(topic, qos);
    wake();
}

void ConnectTask::unsubscribe(std::string const& topic)
{
    pending_.remove(topic);
    wake();
}

void ConnectTask::publish(std::string const& topic, IoT::MQTT::Message const& message)
{
    // Checked before the connection, so a publish during shutdown names that as its reason.
    if (stop_ != 0) {
        throw Mqtt2PublishErrorException("Shutdown in progress");
    }
    if (!client_->connected()) {
        throw Mqtt2PublishErrorException("Connection with the broker interrupted");
    }
    publishCounted<Mqtt2PublishErrorException>(*client_, *statistics_, logger_, topic, message,
                                               "ConnectTask 'publish' message failed for: (%s). Reason: %s");
}

void ConnectTask::onConnectionEstablished(void const*, IoT::MQTT::ConnectionEstablishedEvent const&)
{
    status_.setStatusOnChange(true, 0, "");
}

void ConnectTask::onConnectionLost(void const*, IoT::MQTT::ConnectionLostEvent const& event)
{
    status_.setStatusOnChange(false, static_cast<signed char>(BrokerLink2ErrorCodes::Failure), event.cause);
    // Starts the next attempt now instead of after the rest of the current delay.
    wake();
}

void ConnectTask::onReconnect(void const*)
{
    reconnectIfUp([this] { return client_->connected(); });
}

void ConnectTask::shutdown()
{
    // Handlers are attached only in init, where statistics_ is created too, so a set client_
    // covers both.
    if (client_) {
        statistics_->toleranceReached -= Poco::delegate(this, &ConnectTask::onReconnect);
        client_->connectionEstablished -= Poco::delegate(this, &ConnectTask::onConnectionEstablished);
        client_->connectionLost -= Poco::delegate(this, &ConnectTask::onConnectionLost);
    }
    stop_ = 1;
    executor_.shutdown();
    pending_.clear();
    wake();
    // Joined before the final status and the disconnect, so no pass can connect again or overwrite
    // them.
    thread_.join();
    status_.setStatusOnChange(false, 0, "");
    if (client_) {
        doDisconnect();
    }
}

} // namespace mqtt2
} // namespace arvolt
