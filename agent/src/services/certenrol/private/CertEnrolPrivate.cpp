/*
 * Runs the life of the enrolment service: init reads the configuration, subscribes the configured
 * trigger and starts the provisioning task, after which each trigger callback is handed to that
 * task. Triggers added at run time take the same path through subscribe. The stream repository
 * taken in init is shared by the subscriptions and the task, so init has to come before subscribe.
 */
#include "CertEnrolPrivate.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Delegate.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/UUID.h>

#include <stdexcept>

namespace arvolt {

using namespace configreads;

namespace {

// A missing child throws and is logged, so a trigger that is present but lacks its stream or rule
// fails the start.
std::string mandatory(NodeRef const& parent, char const* name, Poco::Logger& logger)
{
    return serializer().Deserialize<std::string>(parent[name], Mandatory(), Throw(true, logger));
}

} // namespace

CertEnrolPrivate::CertEnrolPrivate(Poco::Logger& logger)
    : ServicePrivateBase(logger), task_(logger), parser_(logger),
      triggers_(Poco::delegate(this, &CertEnrolPrivate::onTrigger))
{
}

CertEnrolPrivate::~CertEnrolPrivate()
{
    unsubscribeAll();
}

void CertEnrolPrivate::init(core::serialization::INode const& node, ServiceArgs const& args)
{
    if (args.streamRepository == nullptr) {
        throw std::invalid_argument("CertEnrol needs the stream repository");
    }
    // The order matters: subscribe dereferences streams_ and logs the service name from parser_,
    // and the task reads its options from parser_.
    takeStreams(args);
    parser_.parseDeviceProvisioningOptions(node);
    initializeTriggers(node);
    try {
        std::string const deviceId = getUUID(*streams_).toString();
        task_.init(deviceId, *streams_, parser_);
    } catch (...) {
        // A service that failed to start keeps no subscription to a callback about to go.
        unsubscribeAll();
        throw;
    }
}

void CertEnrolPrivate::initializeTriggers(core::serialization::INode const& node)
{
    NodeRef const triggers = NodeRef(node)["Triggers"];
    // The empty NodeRef stands in when "Triggers" is absent, so that "Trigger" is not looked up
    // below a missing node.
    NodeRef const trigger = triggers.Exists() ? triggers["Trigger"] : NodeRef();
    if (triggers.Exists() && trigger.Exists()) {
        subscribe(mandatory(trigger, "Stream", logger_), mandatory(trigger, "Rule", logger_));
        return;
    }
    // Having no trigger is allowed: the service still starts, but nothing from the configuration
    // will make it enrol again.
    logger_.warning(std::string("Provisioning '") + "Trigger" +
                    "' node is missing: For device re-provisioning '" + "Triggers" +
                    "' node must be configured.");
}

void CertEnrolPrivate::subscribe(std::string const& streamName, std::string const& rule)
{
    triggers_.subscribe(*streams_, streamName, rule);
    logger_.information(
        Poco::format("%s adding trigger: %s(%s)", parser_.getServiceName(), streamName, rule));
}

void CertEnrolPrivate::onTrigger(core::streamcore::SubscriptionArgs& args)
{
    task_.handleTriggerStream(args);
}

void CertEnrolPrivate::shutdown()
{
    // The task is stopped before the subscriptions are dropped, so a trigger may still reach
    // handleTriggerStream in between.
    task_.shutdown();
    unsubscribeAll();
}

void CertEnrolPrivate::unsubscribeAll()
{
    // Reached from a failed init, shutdown and the destructor, so it can run more than once. The
    // pointer is passed as it is, because the destructor may run without init having taken the
    // streams.
    triggers_.unsubscribeAll(streams_);
}

} // namespace arvolt
