#pragma once

#include "DaduruzHTTPClient.h"
#include "RelayChainOptions.h"

#include <arvolt/service/ServiceForward.h>

#include <Poco/Util/Timer.h>
#include <Poco/Util/TimerTask.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace arvolt {

// Sends every sample pushed into the sender's local stream, in the sample byte form, as one "X-AV-V1"
// PATCH to the collector's stream API. A failed send drops the sample, reports the relay inactive and
// schedules one retry task that reports it active again after RetryInterval seconds.
class DaduruzStreamHandler
{
public:
    DaduruzStreamHandler(core::streamcore::StreamRepository& streams, SenderOptions const& options,
                         ServiceStatusHelper& status, Poco::Logger& logger);
    ~DaduruzStreamHandler();
    DaduruzStreamHandler(DaduruzStreamHandler const&) = delete;
    DaduruzStreamHandler& operator=(DaduruzStreamHandler const&) = delete;

    // Client and target path from the announced text, then the subscription to the local stream. A
    // text of another form leaves no client: every sample then counts as a failed send. A bad port,
    // TLS file or pass phrase, or a missing local stream throws.
    void init(std::string const& announcedText);
    void subscribe();
    // Cancels the retry timer, waiting for a running task, then removes the local subscription.
    void unsubscribe();

    void onLocalStreamChange(core::streamcore::SubscriptionArgs& args);
    void startTimer();
    void OnTimerElapsed(Poco::Util::TimerTask& task);

    std::string targetPath() const;

private:
    void send(core::streamcore::SubscriptionArgs const& args);

    core::streamcore::StreamRepository& streams_;
    std::string localPath_;
    std::unique_ptr<DaduruzHTTPClient> client_;
    std::string targetPath_;
    DaduruzSSLOptions ssl_;
    Poco::Logger& logger_;
    // One task for every retry, held here, so its last reference goes with the handler after the
    // timer's thread has ended (declared before the timer) and never on that thread.
    Poco::Util::TimerTask::Ptr retryTask_;
    Poco::Util::Timer timer_;
    std::int32_t retryInterval_;
    ServiceStatusHelper& status_;
    // One request at a time on the one session; also guards client and target path.
    mutable std::mutex clientMutex_;
};

} // namespace arvolt
