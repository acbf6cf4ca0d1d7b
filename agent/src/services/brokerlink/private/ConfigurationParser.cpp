/*
 * Turns the service's configuration node into connection settings and a list of resources, and
 * writes the settings back as nodes. Reading takes the plain broker keys first, then the entries
 * under ConnectionOptions, and applies SSL last, because SSL may override both. Both directions
 * walk the same option table through forEachConnectOption, so an option's name and field are
 * paired in one place. The broker address and port double as the SSL address and port once SSL is
 * on, and the writer relies on this. Resources are parsed here but not written back by
 * serializeConfiguration.
 */
#include "ConfigurationParser.h"

#include "ConfigReads.h"
#include "ConnectOptionFields.h"
#include "RedactedUri.h"

#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/ISubscriptionRule.h>
#include <arvolt/utils/XmlEscape.h>

#include <Poco/NumberFormatter.h>
#include <Poco/NumberParser.h>
#include <Poco/Path.h>
#include <Poco/URI.h>

#include <memory>

namespace arvolt {

using namespace configreads;

// Not exported: a test program may hold this library twice, linked and loaded from the bundle.
namespace {
namespace mqttDefaults {
char const* const BROKER_ADDRESS_DEF = "localhost";
char const* const BROKER_PORT_DEF = "1883";
} // namespace mqttDefaults
} // namespace

namespace {

// A secure URI names the scheme "ssl", a host and a port from 1 to 65535.
bool isValidSecureURI(Poco::URI const& uri)
{
    return uri.getScheme() == "ssl" && !uri.getHost().empty() && uri.getSpecifiedPort() != 0;
}

} // namespace

// The casts here and in stringToOverflowStrategy rely on the enum's values matching the numbers
// the brokerconfig functions use, so renumbering the enum means changing both sides.
std::string overflowStrategyToString(OverflowStrategy strategy)
{
    return brokerconfig::overflowStrategyName(static_cast<int>(strategy));
}

OverflowStrategy stringToOverflowStrategy(std::string const& text)
{
    return static_cast<OverflowStrategy>(brokerconfig::overflowStrategyFrom(text));
}

// These defaults repeat the fallbacks in parseConnection and should change together with them.
// Only the port differs: it is 0 until a configuration has been parsed.
ConfigurationParser::ConfigurationParser(Poco::Logger& logger)
    : ServiceConfigurationParser(logger), maxQueueBufferSize_(65536),
      overflowStrategy_(OverflowStrategy::Blocking), brokerPort_(0), enableConnection_(true),
      publishErrorTolerance_(5), maxWildcardStreams_(1000)
{
}

void ConfigurationParser::parseConfiguration(INode const& node)
{
    parseConnection(node);
    parseResources(node);
}

void ConfigurationParser::parseConnection(INode const& node)
{
    NodeRef const root(node);
    readServiceNameAndType(root);
    maxQueueBufferSize_ = readOr<std::uint32_t>(root["MaxQueueBufferSize"], 65536);
    overflowStrategy_ = readOr<OverflowStrategy>(root["OverflowStrategy"], OverflowStrategy::Blocking);
    enableConnection_ = readOr<bool>(root["EnableConnection"], true);
    publishErrorTolerance_ = readOr<std::uint32_t>(root["PublishErrorTolerance"], 5);
    maxWildcardStreams_ = readOr<std::uint32_t>(root["MaxWildcardStreams"], 1000);
    // Recorded before the reads below, since their fallbacks make a missing key look the same as
    // one set to the default. It decides whether a log line reports that the broker keys are
    // overridden.
    bool const brokerKeysGiven = root["BrokerAddress"].Exists() || root["BrokerPort"].Exists();
    brokerAddress_ = readOr<std::string>(root["BrokerAddress"], mqttDefaults::BROKER_ADDRESS_DEF);
    brokerPort_ = readOr<int>(root["BrokerPort"], 1883);

    // Starting from fresh options keeps values of an earlier parse from surviving when the new
    // configuration leaves them out.
    connectOptions_ = ConnectOptions();
    // The URI built here has no scheme, for example "localhost:1883" when neither key is given.
    // The serializer later uses the missing scheme to tell it from a configured ServerURI.
    connectOptions_.serverURIs = {brokerAddress_ + ":" + Poco::NumberFormatter::format(brokerPort_)};

    bool enableSSL = false;
    std::string sslAddress = mqttDefaults::BROKER_ADDRESS_DEF;
    std::string sslPort = "8883";
    NodeRef const options = root["ConnectionOptions"];
    if (options.Exists()) {
        for (NodeRef const& entry : options.GetNodes()) {
            std::vector<NodeRef> const values = entry.GetNodes();
            // An entry without any option says nothing.
            if (!values.empty()) {
                // Only the first child of an entry is read, so each option needs an entry of its
                // own; further children are ignored.
                readConnectionOption(values.front(), enableSSL, sslAddress, sslPort, brokerKeysGiven);
            }
        }
    }
    // Runs after the loop so that the entries may come in any order: EnableSSL can stand before or
    // after SSLAddress, SSLPort and ServerURI.
    if (enableSSL) {
        applySSL(sslAddress, sslPort, brokerKeysGiven);
    }
}

void ConfigurationParser::readConnectionOption(NodeRef const& option, bool& enableSSL,
                                               std::string& sslAddress, std::string& sslPort,
                                               bool brokerKeysGiven)
{
    std::string const name = option.GetName();
    ConnectOptions& o = connectOptions_;
    bool known = false;
    // The callback runs for every option in the table with differently typed fields, hence the
    // generic lambda. It cannot end the walk early, so a flag records the match.
    forEachConnectOption(o, [&](char const* key, auto& field, auto const& fallback, OptionKind kind) {
        if (name == key) {
            readConnectOption(option, field, fallback, kind);
            known = true;
        }
    });
    if (known) {
        return;
    }
    // These names steer how the URI is built and are handled by hand. A name matching neither the
    // table nor this chain is ignored without a message.
    if (name == "ServerURI") {
        if (brokerKeysGiven && logger_.information()) {
            logger_.information("BrokerAddress and BrokerPort ignored in favor of ServerURI");
        }
        // Replaces the whole list, so the URI made from the broker keys is dropped, and the last
        // of several ServerURI entries wins.
        o.serverURIs = {readText(option)};
    } else if (name == "EnableSSL") {
        enableSSL = readOr<bool>(option, false);
    } else if (name == "SSLAddress") {
        sslAddress = readOr<std::string>(option, mqttDefaults::BROKER_ADDRESS_DEF);
    } else if (name == "SSLPort") {
        sslPort = readOr<std::string>(option, mqttDefaults::BROKER_PORT_DEF);
    }
}

void ConfigurationParser::applySSL(std::string const& sslAddress, std::string const& sslPort,
                                   bool brokerKeysGiven)
{
    if (brokerKeysGiven && logger_.information()) {
        logger_.information("MQTT service parameters: SSL is enabled. SSL settings are used instead of "
                            "BrokerAddress and Brokerport!");
    }
    // The broker fields take over the SSL address and port, which is where serializeConfiguration
    // later finds them.
    brokerAddress_ = sslAddress;
    Poco::Int64 port = 0;
    if (Poco::NumberParser::tryParse64(sslPort, port, ',')) {
        brokerPort_ = static_cast<int>(port);
    } else if (logger_.error()) {
        logger_.error("MQTT service parameters: service parameter ssl_port '" + sslPort +
                      "' could not be parsed.");
    }

    std::string const replacement = "ssl://" + sslAddress + ":" + sslPort;
    std::string const first =
        connectOptions_.serverURIs.empty() ? std::string() : connectOptions_.serverURIs.front();
    if (first.empty()) {
        connectOptions_.serverURIs = {replacement};
        return;
    }
    Poco::URI const uri(first);
    // A ServerURI that already is a full ssl URI wins over SSLAddress and SSLPort. The scheme-less
    // URI from the broker keys fails this test and is replaced, which is the usual path when only
    // EnableSSL and the SSL keys are set.
    if (isValidSecureURI(uri)) {
        return;
    }
    if (logger_.warning()) {
        // User info is stripped because a URI may carry credentials that must not reach the log.
        logger_.warning("MQTT service parameters: service parameters uri '" + withoutUserInfo(first) +
                        "' does not match allowed pattern. Replacing with: '" + replacement + "'");
    }
    connectOptions_.serverURIs = {replacement};
}

void ConfigurationParser::parseResources(INode const& node)
{
    NodeRef const root(node);
    NodeRef section = root["Resources"];
    // "Proxies" is an alternative section name, consulted only when "Resources" is absent; the two
    // are never merged.
    if (!section.Exists()) {
        section = root["Proxies"];
    }
    resources_.clear();
    for (NodeRef const& entry : section.GetNodes()) {
        // An unexpected node name only causes a warning; the entry is still read as a resource.
        if (entry.GetName() != "Resource" && logger_.warning()) {
            logger_.warning("Wrong node name '" + entry.GetName() +
                            "' found in 'Resources' section. Expected node name 'Resource'");
        }
        Resource resource;
        resource.element = readMandatoryText(entry["Element"], logger_);
        resource.qos = readOr<int>(entry["QoS"], 0);
        resource.retained = readOr<bool>(entry["Retained"], false);
        resource.writeOnly = readOr<bool>(entry["WriteOnly"], false);
        resource.topic = readText(entry["Topic"]);
        resource.rule = readText(entry["Rule"]);
        // Unescaping has to come before the rule is built below, so that the expression and the
        // stored text are the same. The built rule is dropped at the end of the iteration and only
        // its text is kept.
        utils::replaceXmlEscapeCharsInPlace(resource.rule);
        std::unique_ptr<core::streamcore::ISubscriptionRule> const check(
            core::streamcore::ExpressionAlwaysOnEmpty(resource.rule));
        resource.serializer = readOr<std::string>(entry["Serializer"], "Standard");
        resources_.push_back(resource);
    }
}

void ConfigurationParser::serializeConfiguration(INode& node) const
{
    NodeRef root(&node);
    auto write = [&root](std::string const& key, core::serialization::NodeFlags flags, auto const& value) {
        serializer().Serialize(root.AddNode(key, flags), value, Optional(), StandardErrorHandler());
    };
    write("BrokerAddress", 2, brokerAddress_);
    write("BrokerPort", 2, brokerPort_);
    write("MaxQueueBufferSize", 2, maxQueueBufferSize_);
    write("OverflowStrategy", 2, overflowStrategyToString(overflowStrategy_));
    NodeRef options = root.AddNode("ConnectionOptions", 1);
    serializer().Serialize(options, connectOptions_, Optional(), StandardErrorHandler());
    // With SSL on, the broker keys hold the SSL address and port.
    std::string const first =
        connectOptions_.serverURIs.empty() ? std::string() : connectOptions_.serverURIs.front();
    // Without these two entries, reading the output back with EnableSSL set would reset the broker
    // address and port to the SSL defaults, localhost and 8883.
    if (first.find("ssl://") != std::string::npos) {
        auto entry = [&options](std::string const& name, std::string const& value) {
            serializer().Serialize(options.AddNode("ConnectionOption", 1).AddNode(name, 2), value, Optional(),
                                   StandardErrorHandler());
        };
        entry("SSLAddress", brokerAddress_);
        entry("SSLPort", Poco::NumberFormatter::format(brokerPort_));
    }
    write("EnableConnection", 2, enableConnection_);
    write("PublishErrorTolerance", 1, publishErrorTolerance_);
    write("MaxWildcardStreams", 2, maxWildcardStreams_);
}

} // namespace arvolt

namespace arvolt {
namespace core {
namespace serialization {

// Lets a strategy be read from its text name, the form serializeConfiguration writes.
template <>
OverflowStrategy Serializer<NodeRef>::DeserializePrivate<OverflowStrategy>(NodeRef node,
                                                                           SerializationResult&) const
{
    return stringToOverflowStrategy(node.GetValue());
}

template <>
void Serializer<NodeRef>::SerializePrivate<ConnectOptions>(NodeRef node, ConnectOptions const& options,
                                                           SerializationResult& result) const
{
    // Each option gets its own ConnectionOption node because the parser reads just the first child
    // of an entry.
    auto write = [this, &node](std::string const& name, auto const& value) {
        NodeRef entry = node.AddNode("ConnectionOption", 1);
        Serialize(entry.AddNode(name, 2), value, Optional(), StandardErrorHandler());
    };
    std::string const first = options.serverURIs.empty() ? std::string() : options.serverURIs.front();
    bool const ssl = first.find("ssl://") != std::string::npos;
    write("EnableSSL", ssl);
    // The credentials follow, only when given, and the TLS options after the server URI.
    forEachConnectOption(options, [&write](char const* key, auto const& field, auto const&, OptionKind kind) {
        if (kind == OptionKind::Session) {
            write(key, field);
        }
    });
    if (!options.Username.empty()) {
        write("Username", options.Username);
    }
    if (!options.Password.empty()) {
        write("Password", options.Password);
    }
    // A URI made of BrokerAddress and BrokerPort has no scheme; those keys are written beside.
    if (first.find("://") != std::string::npos) {
        write("ServerURI", first);
    }
    forEachConnectOption(options, [&write](char const* key, auto const& field, auto const&, OptionKind kind) {
        if (kind == OptionKind::Tls || kind == OptionKind::TlsPath) {
            write(key, field);
        }
    });
    result.status = SerializationResult::Success;
}

} // namespace serialization
} // namespace core
} // namespace arvolt
