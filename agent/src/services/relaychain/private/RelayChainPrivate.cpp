/*
 * Reads the configuration, picks the collector or the sender role and runs it as the single active
 * one. Parsing comes before anything is changed, so a configuration that throws there leaves the
 * running role as it was.
 */
#include "RelayChainPrivate.h"

#include "RelayChainCollector.h"
#include "RelayChainConfigurationParser.h"
#include "RelayChainSender.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Logger.h>

namespace arvolt {

using namespace configreads;

void RelayChainPrivate::init(core::serialization::INode const& node, ServiceArgs const& args)
{
    std::string const type = serializer().Deserialize<std::string>(NodeRef(node)["Type"], Mandatory(),
                                                                   Throw(true, Poco::Logger::root()));
    RelayChainConfigurationParser parser(logger_);
    parser.parseRelayChainConfig(node);
    ServiceDataConfig const serviceData = parser.serviceDataConfig();
    CollectorOptions const collector = parser.collectorOptions();
    SenderOptions const sender = parser.senderOptions();
    std::string const identity = getUUID(*args.streamRepository).toString();
    takeStreams(args, type, sender.Name);
    status_.setStatus(false, 0, "");
    // A second init replaces the role: the old one stops sending before the new one starts.
    shutdown();
    role_.reset();
    // Both conditions are needed: "HHD" with Collector false still makes a sender.
    if (serviceData.DeviceHierarchy == "HHD" && serviceData.Collector) {
        role_ = std::make_unique<RelayChainCollector>(args, collector, identity, logger_);
    } else {
        role_ = std::make_unique<RelayChainSender>(args, sender, status_, logger_);
    }
    role_->start();
}

void RelayChainPrivate::shutdown()
{
    if (role_) {
        // The state changes before stop() because a sender's discovery notification acts only
        // while it reads Starting. In the other order an announcement arriving late could still
        // configure the handler.
        role_->state = IDaduruzObject::Stopped;
        role_->stop();
    }
}

} // namespace arvolt
