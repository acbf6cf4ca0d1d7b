/*
 * Declares the worker that looks after the broker connection, with two mutex-guarded lists as the
 * hand-over from callers to its thread. The enabled state comes from ConnectionSwitch, which also
 * declares the doEnableConnection() hook overridden here; the event tells the thread that
 * something changed.
 */
#pragma once

#include "BrokerLinkErrorCodes.h"
#include "ConnectionSwitch.h"
#include "StatisticsBase.h"
#include "WorkerThread.h"

#include <arvolt/service/ServiceForward.h>

#include <IoT/MQTT/MQTTClient.h>

#include <Poco/AtomicCounter.h>
#include <Poco/Event.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/Runnable.h>

#include <exception>
#include <list>
#include <memory>
#include <string>
#include <utility>

namespace arvolt {

class ConfigurationParser;
class MQTTClientImpl;

// Keeps the broker connection: its thread connects while connecting is enabled, retries with a
// growing delay, and sends queued subscription changes. Publishes run on the caller's thread.
class ConnectTask : public Poco::Runnable, public ConnectionSwitch
{
public:
    ConnectTask(Poco::Logger& logger, std::shared_ptr<MQTTClientImpl> client,
                ConfigurationParser const& parser);
    ~ConnectTask() override;
    ConnectTask(ConnectTask const&) = delete;
    ConnectTask& operator=(ConnectTask const&) = delete;

    // Starts the thread; `status` is kept by pointer and must outlive its use here.
    void init(ServiceStatusHelper& status, bool const& enableConnection);
    void run() override;

    void subscribe(std::string const& topic, int qos);
    void unsubscribe(std::string const& topic);
    // Throws PublishErrorException.
    void publish(std::string const& topic, IoT::MQTT::Message const& message);
    void shutdown();

    static signed char errorCode(std::exception const& e, BrokerLinkErrorCodes fallback);

private:
    void runThread();
    bool doConnect();
    void doDisconnect();
    bool doSubscribe();
    bool doUnsubscribe();
    // Under the list's mutex: applies the pending changes in order until one fails.
    template <class Entry, class Apply>
    bool carryOut(std::list<Entry>& pending, char const* operation, Apply const& apply);
    void doEnableConnection(bool enable) override;
    void onConnectionEstablished(void const* sender, IoT::MQTT::ConnectionEstablishedEvent const& event);
    void onConnectionLost(void const* sender, IoT::MQTT::ConnectionLostEvent const& event);
    void onReconnect(void const* sender);

    Poco::Logger& logger_;
    std::shared_ptr<MQTTClientImpl> client_;
    Poco::AtomicCounter shutdown_;
    // Declared before the event, mutexes and lists and so destroyed after them, which is why the
    // destructor joins it explicitly first.
    WorkerThread thread_;
    // Several sets before a wait merge into one wake, so the thread rechecks its flags and both
    // lists each time.
    Poco::Event wake_;
    Poco::Mutex subscriptionMutex_;
    Poco::Mutex unsubscriptionMutex_;
    // A topic can be queued more than once; duplicates are sent one by one.
    std::list<std::pair<std::string, int>> pendingSubscriptions_;
    std::list<std::string> pendingUnsubscriptions_;
    ServiceStatusHelper* status_;
    // Its toleranceReached event leads to onReconnect().
    std::unique_ptr<mqtt::StatisticsBase> statistics_;
};

} // namespace arvolt
