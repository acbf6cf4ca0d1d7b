#pragma once

#include "ProvisioningConfigurationParser.h"
#include "ProvisioningTask.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServicePrivateBase.h>
#include <arvolt/service/TriggerSubscriptions.h>

#include <string>

namespace arvolt {

// The state of one enrolment service: its configuration, provisioning task and trigger subscriptions.
class CertEnrolPrivate : public ServicePrivateBase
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

    ProvisioningTask task_;
    ProvisioningConfigurationParser parser_;
    TriggerSubscriptions triggers_;
};

} // namespace arvolt
