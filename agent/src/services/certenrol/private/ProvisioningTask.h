#pragma once

#include "AzureCloudOptions.h"
#include "DeviceRegistrationHandler.h"
#include "SigningRequestHandler.h"
#include "SigningRequestOptions.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServiceStatusHelper.h>

#include <Poco/AtomicCounter.h>
#include <Poco/Event.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace arvolt {

class ProvisioningConfigurationParser;

// The enrolment worker: on its own thread it makes the device's key and signing request, stores the
// signed chain, registers the device, and repeats a failed attempt every retry interval. A run starts
// after init and again on every accepted trigger, which renews key, certificate and registration.
class ProvisioningTask : public Poco::Runnable
{
public:
    explicit ProvisioningTask(Poco::Logger& logger);
    // Stops and joins a worker that shutdown did not end.
    ~ProvisioningTask() override;
    ProvisioningTask(ProvisioningTask const&) = delete;
    ProvisioningTask& operator=(ProvisioningTask const&) = delete;

    // Makes the credential directories (ServiceInitException when it cannot), starts the worker and
    // asks for the first run.
    void init(std::string const& deviceId, core::streamcore::StreamRepository const& streams,
              ProvisioningConfigurationParser const& parser);
    // On the pushing thread: only logs, sets the flags and the event; never throws.
    void handleTriggerStream(core::streamcore::SubscriptionArgs& args);
    void shutdown();
    void run() override;

    void startProvisioning() const;
    bool doDeviceProvisioning();
    bool generateCsrAndReturnKeyFile();
    bool postSigningRequest() const;
    bool registerDevice();
    void deleteDeviceCredentials();
    bool createFilePath(std::string const& path) const;
    void joinWorker();
    // Writes through a new file beside the path that is flushed and renamed over it, so that no
    // partial file is ever seen; the mode is that of a new file (before the umask).
    void saveFile(std::string const& path, std::string const& text, mode_t mode = 0666) const;

    // The 100 ms check and the 5000 ms pause between lookups are divided by the divisor (0 and 1
    // restore real time), so that tests do not wait for seconds.
    static void setTimeScaleForTesting(unsigned divisor);

private:
    // One attempt, with the credentials removed first when a renewal is asked for; an exception is
    // logged and counts as a failed attempt, so that the worker keeps going.
    bool attempt();
    void pause(long milliseconds) const;

    Poco::Logger& logger_;
    SigningRequestHandler signingHandler_;
    DeviceRegistrationHandler registrationHandler_;
    ServiceStatusHelper status_;
    // Cancelled at shutdown: a request in flight ends at once.
    ExchangeCanceller canceller_;
    std::string deviceId_;
    SigningRequestOptions signingOptions_;
    AzureCloudOptions cloudOptions_;
    mutable Poco::Event startEvent_;
    Poco::AtomicCounter stop_;
    Poco::AtomicCounter renew_;
    Poco::AtomicCounter pending_;
    Poco::Thread worker_;
    bool workerStarted_ = false; // by the owner's thread only
    std::int32_t retryInterval_ = 0;
    // DER of the public key of the request being signed: the signed leaf must carry it.
    std::string requestPublicKey_;
};

} // namespace arvolt
