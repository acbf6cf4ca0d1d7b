#pragma once

#include "DaduruzStreamHandler.h"
#include "IDaduruzObject.h"
#include "RelayChainOptions.h"

#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceForward.h>

#include <Poco/ActiveResult.h>
#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <memory>
#include <mutex>
#include <string>

namespace arvolt {

// The lower device's role: its own BeaconScan instance listens for collectors; the first announced
// text configures the stream handler, which from then on sends every local sample to that collector.
class RelayChainSender : public IDaduruzObject
{
public:
    RelayChainSender(ServiceArgs const& args, SenderOptions const& options, ServiceStatusHelper& status,
                     Poco::Logger& logger);
    ~RelayChainSender() override;

    // Starts the discovery instance and takes its held announcement or waits for the first one;
    // ServiceInitException when the instance cannot be started.
    void start() override;
    // Stops sending and listening; the discovery instance keeps running.
    void stop() override;

    std::string getUpnpDiscoveryConfig() const;
    bool startUpnpDiscoveryInstance();
    void onUpnpDiscoveryDataChange(core::streamcore::SubscriptionArgs& args);
    void subscribeAndConfigureHttp(std::string const& announcedText);
    void onUnsubscribe(void const* sender);

    DaduruzStreamHandler& streamHandler() { return handler_; }

private:
    std::string discoveryDataPath() const;
    // Takes the discovery subscription and the event's delegate away once; the stream's writer lock is
    // taken, so never under the sender's mutex, which the discovery notification takes.
    void removeDiscoverySubscription();
    void waitForPendingUnsubscribe();

    std::string Name_;
    DaduruzSSLOptions SSLOptions_;
    std::string Resource_;
    std::int32_t RetryInterval_;
    DaduruzStreamHandler handler_;
    std::string discoveryName_;
    Poco::Logger& logger_;
    ServiceStatusHelper& status_;
    Poco::BasicEvent<void, Poco::FastMutex> unsubscribeEvent_;
    Poco::Mutex mutex_;
    ServiceArgs args_;
    // Guards the three fields below, never held while a stream lock is asked for.
    std::mutex discoveryMutex_;
    bool discoverySubscribed_ = false;
    // The first announcement is the only one looked at, whatever its configuration gave.
    bool announcementTaken_ = false;
    std::unique_ptr<Poco::ActiveResult<void>> pendingUnsubscribe_;
};

} // namespace arvolt
