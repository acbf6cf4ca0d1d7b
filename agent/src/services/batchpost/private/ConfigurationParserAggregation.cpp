/*
 * Turns a service's configuration node into an options object and a list of resources, which the
 * caller reads back through the accessors. The basic options are read first and end with the
 * package trigger; the resources follow. Values are stored as they are read, so a parse that
 * throws leaves the earlier ones in place. The parser also reaches into the agent's own streams
 * for a product version, and so needs a repository that is already filled.
 */
#include "ConfigurationParserAggregation.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <Poco/Environment.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>

#include <stdexcept>

namespace arvolt {

using namespace configreads;

namespace {

// Logged in two cases: when PackageTrigger is absent and when it holds none of the known nodes.
char const* const triggerMissing =
    "PackageTrigger node is missing: To send aggregation data either PackageTrigger or Timer Service must be "
    "configured.";

// The product version the agent reports in its own "ClientInfo" stream.
std::string productVersion(core::streamcore::StreamRepository const& streams)
{
    // The agent's own stream group is named by its UUID, so the id has to be turned into text
    // before the lookup.
    std::string const clientId = getUUID(streams).toString();
    HistoryStream& info = streams.GetGroup(clientId).get<HistoryStream>("ClientInfo");
    core::streamcore::Sample const latest = info.getLatest();
    return latest.GetString(latest.EntryId("ProductVersion"));
}

} // namespace

ConfigurationParserAggregation::ConfigurationParserAggregation(Poco::Logger& logger) : logger_(logger) {}

void ConfigurationParserAggregation::parseConfiguration(core::serialization::INode const& node,
                                                        core::streamcore::StreamRepository const* streams)
{
    // Options come first, so a missing ConfigData ends the parse before a resource is added.
    parseBasicConfigOptions(node, streams);
    parseResources(node);
}

void ConfigurationParserAggregation::parseBasicConfigOptions(
    core::serialization::INode const& node, core::streamcore::StreamRepository const* streams)
{
    NodeRef const configData = NodeRef(node)["ConfigData"];
    if (!configData.Exists())
        throw std::runtime_error("ConfigurationParserAggregation 'ConfigData': node missing.");

    auto const required = [&](char const* key) { return readMandatoryText(configData[key], logger_); };
    auto const optional = [&](char const* key) {
        return serializer().Deserialize<std::string>(configData[key], Optional(), StandardErrorHandler());
    };
    auto const optionalOr = [&](char const* key, std::string const& fallback) {
        return serializer().Deserialize<std::string>(configData[key], Optional(),
                                                     StandardValueErrorHandler<std::string>(fallback));
    };

    options_.setTenantId(required("TenantId"));
    options_.setDeviceId(optional("DeviceId"));
    options_.setDeviceCategory(required("DeviceCategory"));
    options_.setDeviceType(required("DeviceType"));
    options_.setDivision(required("Division"));
    options_.setBusinessUnit(required("BusinessUnit"));
    options_.setOSName(optionalOr("OSName", Poco::Environment::osDisplayName()));
    options_.setOSArchitecture(optionalOr("OSArchitecture", Poco::Environment::osArchitecture()));
    options_.setServiceInfoSendStatus(
        serializer().Deserialize<bool>(configData["SendServiceInfo"], Mandatory()));
    options_.setContractId(required("ContractId"));

    // Checked before the next line dereferences the pointer. The options set above are already
    // stored when this throws.
    if (streams == nullptr)
        throw std::invalid_argument("ConfigurationParserAggregation: no stream repository");
    // The fallback is an ordinary argument, so productVersion runs even when ClientVersion is
    // configured. The repository and a ClientInfo sample are therefore needed in both cases.
    options_.setClientVersion(optionalOr("ClientVersion", productVersion(*streams)));

    parsePackageTriggerInfo(configData);
}

void ConfigurationParserAggregation::parsePackageTriggerInfo(NodeRef const& configData)
{
    // Set ahead of the early return, so a size is in place even without PackageTrigger or without
    // Size.
    options_.triggerSize_ = 261120;
    NodeRef const trigger = configData["PackageTrigger"];
    if (!trigger.Exists()) {
        if (logger_.information())
            logger_.information(triggerMissing);
        return;
    }
    // One of the two nodes is enough to ask for a timer, and then both are mandatory: an Interval
    // of 20 without InitialDelay is an error, not a delay of 0.
    bool const timed = trigger["Interval"].Exists() || trigger["InitialDelay"].Exists();
    if (timed) {
        int const interval =
            serializer().Deserialize<int>(trigger["Interval"], Mandatory(), Throw(true, logger_));
        int const initialDelay =
            serializer().Deserialize<int>(trigger["InitialDelay"], Mandatory(), Throw(true, logger_));
        // The timer takes no negative interval.
        if (interval < 0 || initialDelay < 0)
            throw std::invalid_argument("PackageTrigger: Interval and InitialDelay must not be negative");
        options_.setPackageTriggerInfo(PackageTriggerInfo(interval, initialDelay));
    }
    NodeRef const size = trigger.GetNode("Size");
    if (size.Exists())
        options_.triggerSize_ = serializer().Deserialize<unsigned>(size, Optional(), StandardErrorHandler());
    // Unknown content is only logged. The parse goes on with the default size and no timer values.
    if (!timed && !size.Exists() && logger_.information()) {
        logger_.information("PackageTrigger unrecognised content. Use: Interval, InitialDelay, Size.");
        logger_.information(triggerMissing);
    }
}

void ConfigurationParserAggregation::parseResources(core::serialization::INode const& node)
{
    // A configuration without a Resources section gives no children and leaves the list empty.
    std::vector<NodeRef> const children = NodeRef(node)["Resources"].GetNodes();
    resources_.reserve(children.size());
    for (NodeRef const& child : children) {
        // A child with another name is skipped with a warning and the remaining ones are still
        // read, unlike a Resource without its Element, which ends the parse.
        if (child.GetName() != "Resource") {
            if (logger_.warning())
                logger_.warning(
                    Poco::format("Wrong node name '%s' found in '%s' section. Expected node name '%s'",
                                 child.GetName(), std::string("Resources"), std::string("Resource")));
            continue;
        }
        AggregationResource resource;
        resource.element = readMandatoryText(child["Element"], logger_);
        resource.rule =
            serializer().Deserialize<std::string>(child["Rule"], Optional(), StandardErrorHandler());
        resources_.push_back(resource);
    }
}

} // namespace arvolt
