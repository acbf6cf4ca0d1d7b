#pragma once

#include "ProvisioningConfigurationParser.h"
#include "ProvisioningTask.h"

#include <arvolt/service/ServiceForward.h>

#include <mutex>
#include <string>
#include <vector>

namespace arvolt {

// The state of one enrolment service: its configuration, provisioning task and trigger subscriptions.
class CertEnrolPrivate
{
public:
    explicit CertEnrolPrivate(Poco::Logger& logger);
    // Drops the triggers before the task goes, so that no sample reaches a task being destroyed.
    ~CertEnrolPrivate();

    void init(core::serialization::INode const& node, ServiceArgs const& args);
    void shutdown();
    void initializeTriggers(core::serialization::INode const& node);
    void subscribe(std::string const& streamName, std::string const& rule);
    void onTrigger(core::streamcore::SubscriptionArgs& args);

    Poco::Logger& logger() const { return logger_; }

private:
    void unsubscribeAll();

    core::streamcore::StreamRepository* streams_ = nullptr;
    Poco::Logger& logger_;
    ProvisioningTask task_;
    ProvisioningConfigurationParser parser_;
    // No lock is held while a stream is (un)subscribed: a notification holds the stream's lock.
    std::mutex subscribedMutex_;
    std::vector<std::string> subscribed_;
};

} // namespace arvolt
