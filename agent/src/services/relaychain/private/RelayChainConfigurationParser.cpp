/*
 * Turns one Service node into the service data, the collector's options and the sender's options,
 * and keeps them for the accessors. Both roles' options are read whichever role is configured, so
 * a broken mandatory text in one role's part also stops the other. A missing ServiceData throws,
 * while a missing options element only logs a warning and leaves the defaults. The helpers at the
 * top decide whether a bad value throws or falls back.
 */
#include "RelayChainConfigurationParser.h"

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceExceptions.h>

#include <Poco/Logger.h>
#include <Poco/Path.h>

namespace arvolt {

using namespace configreads;

namespace {

std::int32_t const defaultRestPort = 8080;
std::int32_t const defaultUpnpPort = 8081;

std::string mandatoryText(NodeRef const& node)
{
    return serializer().Deserialize<std::string>(node, Mandatory(), Throw(true, Poco::Logger::root()));
}

// Reading through Poco::Path and back to text gives the path in the platform's native spelling.
std::string mandatoryPath(NodeRef const& node)
{
    return serializer()
        .Deserialize<Poco::Path>(node, Mandatory(), Throw(true, Poco::Logger::root()))
        .toString();
}

// Mandatory() makes an absent node an error like an unreadable one, and the handler answers both
// with the fallback: a RestPort of "abc" gives 8080.
std::int32_t numberOr(NodeRef const& node, std::int32_t fallback)
{
    return serializer().Deserialize<int>(node, Mandatory(), StandardValueErrorHandler<int>(fallback));
}

} // namespace

RelayChainConfigurationParser::RelayChainConfigurationParser(Poco::Logger& logger) : logger_(logger) {}

void RelayChainConfigurationParser::parseRelayChainConfig(core::serialization::INode const& node)
{
    parseServiceData(node);
    parseCollectorOptions(node);
    parseSenderOptions(node);
}

void RelayChainConfigurationParser::parseServiceData(core::serialization::INode const& node)
{
    NodeRef const service(node);
    NodeRef const data = service["ServiceData"];
    if (!data.Exists()) {
        throw ServiceInitException("RelayChainConfigurationParser: Missing ServiceData Node ");
    }
    serviceData_.DeviceHierarchy = mandatoryText(data["DeviceHierarchy"]);
    // Collector sits directly under the Service node, unlike DeviceHierarchy and Resource, which
    // sit under ServiceData.
    serviceData_.Collector =
        serializer().Deserialize<bool>(service["Collector"], Mandatory(), StandardErrorHandler());
    // One text serves both roles: the target stream for the collector, the local stream for the
    // sender. The two later steps leave it alone.
    std::string const resource = mandatoryText(data["Resource"]);
    collector_.Resource = resource;
    sender_.Resource = resource;
}

void RelayChainConfigurationParser::parseCollectorOptions(core::serialization::INode const& node)
{
    NodeRef const service(node);
    collector_.Name = mandatoryText(service["Name"]);
    // The defaults are set before the options element is looked up, so the branch without it only
    // has to warn.
    collector_.RestPort = defaultRestPort;
    collector_.UpnpPort = defaultUpnpPort;
    DaduruzSSLOptions ssl;
    NodeRef const options = service["CollectorOptions"];
    if (options.Exists()) {
        collector_.NetworkAdapterName = serializer().Deserialize<std::string>(options["NetworkAdapterName"]);
        // A missing or unreadable port keeps its default, as a missing CollectorOptions does.
        collector_.RestPort = numberOr(options["RestPort"], defaultRestPort);
        collector_.UpnpPort = numberOr(options["UpnpPort"], defaultUpnpPort);
        parseSSLOptions(options, ssl);
    } else {
        // A sender's configuration without CollectorOptions gets this warning too, since both
        // option steps run for either role.
        logger_.warning("RelayChainConfigurationParser: For 'DeviceHierarchy' type HHD 'CollectorOption' is "
                        "required.if it not provided in the configuration, default options are used");
    }
    collector_.SSLOptions = ssl;
}

void RelayChainConfigurationParser::parseSenderOptions(core::serialization::INode const& node)
{
    NodeRef const service(node);
    sender_.Name = mandatoryText(service["Name"]);
    // No SenderOptions gives no pause after a failed send, as a missing RetryInterval does.
    sender_.RetryInterval = 0;
    NodeRef const options = service["SenderOptions"];
    if (options.Exists()) {
        sender_.RetryInterval = numberOr(options["RetryInterval"], 0);
        parseSSLOptions(options, sender_.SSLOptions);
    } else {
        logger_.warning("RelayChainConfigurationParser: For 'DeviceHierarchy' type LHD 'SenderOption' is "
                        "required.if it not provided in the configuration, default options are used");
    }
}

// The element's presence alone switches TLS on. Without it the record is left as the caller passed
// it.
void RelayChainConfigurationParser::parseSSLOptions(NodeRef const& parent, DaduruzSSLOptions& out)
{
    NodeRef const ssl = parent["SSLOptions"];
    if (!ssl.Exists()) {
        return;
    }
    out.Enable = true;
    out.CALocation = serializer()
                         .Deserialize<Poco::Path>(ssl["CALocation"], Optional(), StandardErrorHandler())
                         .toString();
    // Unlike CALocation, the certificate and key are required once SSLOptions exists: leaving one
    // out ends the parse with an exception.
    out.CertFilePath = mandatoryPath(ssl["CertFilePath"]);
    out.PrivateKeyFile = mandatoryPath(ssl["PrivateKeyFile"]);
    out.PassPhrase = serializer().Deserialize<std::string>(ssl["PassPhrase"]);
}

} // namespace arvolt
