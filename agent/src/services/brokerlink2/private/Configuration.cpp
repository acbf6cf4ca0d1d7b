/*
 * Turns a configuration node into the settings of one connector and writes them back under the
 * same keys. Parsing reads the plain values first, then the bindings, then the connection options,
 * and throws at the first binding with a bad QoS. The broker's address, port and SSL switch are
 * kept only as one server URI, which is taken apart again when serializing. The binding list is
 * the part that changes later, so each access to it takes the bindings mutex. The serializer
 * specializations at the end translate the enums and a binding for the generic read and write
 * helpers.
 */
#include "Configuration.h"

#include "ConfigReads.h"
#include "ConnectOptionFields.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/Path.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <tuple>

#include <arvolt/service/ConfigurationReads.h>
#include <arvolt/service/ServiceConfigurationParser.h>

namespace arvolt {

using namespace configreads;
namespace mqtt2 {

namespace {

// Changes only A to Z, so the result does not depend on the process locale; the text comes by
// value and the caller's string stays as it was.
std::string lowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

template <class T> void write(NodeRef& parent, std::string const& key, T const& value)
{
    serializer().Serialize(parent.AddNode(key, 2), value, Optional(), StandardErrorHandler());
}

} // namespace

// Accepts any mix of cases, so "IN" and "In" both give In. Other text, the empty one included,
// throws instead of falling back to a direction.
DIRECTION stringToDirection(std::string const& text)
{
    std::string const lower = lowered(text);
    if (lower == "in") {
        return In;
    }
    if (lower == "out") {
        return Out;
    }
    throw std::invalid_argument("Undefined direction parameter used.");
}

std::string directionToString(DIRECTION direction)
{
    switch (direction) {
    case In:
        return "In";
    case Out:
        return "Out";
    }
    // Reached only by a number cast to DIRECTION that is neither In nor Out.
    throw std::invalid_argument("Undefined direction parameter used.");
}

std::string overflowStrategyToString(OVERFLOW_STRATEGY strategy)
{
    return brokerconfig::overflowStrategyName(static_cast<int>(strategy));
}

OVERFLOW_STRATEGY overflowStrategyFromString(std::string const& text)
{
    // The plain cast relies on the shared name table numbering the strategies as the enum does: 0
    // Blocking, 1 IgnoreNew, 2 RemoveOldest. Renumbering one side alone would silently swap
    // strategies.
    return static_cast<OVERFLOW_STRATEGY>(brokerconfig::overflowStrategyFrom(text));
}

std::string wrongQoSText(std::string const& streamName)
{
    return Poco::format("Wrong QoS value for input stream '%s'. Please fix the configuration, QoS = [0,1,2].",
                        streamName);
}

Configuration::Configuration(Poco::Logger& logger_)
    : logger(logger_), maxQueueBufferSize(65536), overflowStrategy(Blocking), enableConnection(true),
      publishErrorTolerance(5)
{
}

// The fallbacks repeat the constructor's values, so change both together. Bindings are appended to
// the list and not replaced, so a second parse on the same object would add them again.
void Configuration::parse(INode const& node)
{
    NodeRef const root(node);
    std::tie(name, type) = readServiceNameAndType(root, logger);
    maxQueueBufferSize = readOr<std::uint32_t>(root["MaxQueueBufferSize"], 65536);
    overflowStrategy = readOr<OVERFLOW_STRATEGY>(root["OverflowStrategy"], Blocking);
    enableConnection = readOr<bool>(root["EnableConnection"], true);
    publishErrorTolerance = readOr<std::uint32_t>(root["PublishErrorTolerance"], 5);
    parseBindings(root["Bindings"]);
    parseConnectionOptions(root["ConnectionOptions"]);
}

void Configuration::parseBindings(INode const& node)
{
    NodeRef const section(node);
    Poco::Mutex::ScopedLock lock(bindingsMutex_);
    for (NodeRef const& entry : section.GetNodes()) {
        Binding binding;
        binding.Stream = entry["Stream"].GetValue();
        binding.Topic = entry["Topic"].GetValue();
        binding.QoS = readOr<int>(entry["QoS"], 0);
        // The cast folds both bounds into one comparison: -1 becomes a huge unsigned number and is
        // rejected just like 3, while 0, 1 and 2 pass.
        if (static_cast<unsigned>(binding.QoS) > 2) {
            std::string const text = wrongQoSText(binding.Stream);
            if (logger.error()) {
                logger.error(text);
            }
            // Ends the whole parse: bindings read before this one stay in the list, and the
            // connection options are not read.
            throw Poco::SyntaxException(text);
        }
        binding.Retained = readOr<bool>(entry["Retained"], false);
        binding.Direction = readOr<DIRECTION>(entry["Direction"], Out);
        bindings_.push_back(binding);
    }
}

void Configuration::parseConnectionOptions(INode const& node)
{
    NodeRef const section(node);
    ConnectOptions& o = connectOptions;
    // One table of keys, fields and fallbacks drives both this read and the write in
    // serializeConnectionOptions, so an option added there is handled in both directions.
    forEachConnectOption(o, [&section](char const* key, auto& field, auto const& fallback, OptionKind kind) {
        readConnectOption(section[key], field, fallback, kind);
    });
    // Assigned after the walk over the options, so the value is 0 whatever the node says.
    o.sslVersion = 0;

    std::string const address = readOr<std::string>(section["BrokerAddress"], "localhost");
    unsigned short const port = readOr<unsigned short>(section["BrokerPort"], 1883);
    bool const ssl = readOr<bool>(section["EnableSSL"], false);
    Poco::URI uri;
    uri.setScheme(ssl ? "ssl" : "tcp");
    uri.setHost(address);
    uri.setPort(port);
    o.serverURI = uri.toString();
}

// Name and type are read by parse but not written here.
void Configuration::serialize(INode& node) const
{
    NodeRef root(&node);
    write(root, "MaxQueueBufferSize", maxQueueBufferSize);
    write(root, "OverflowStrategy", overflowStrategyToString(overflowStrategy));
    write(root, "EnableConnection", enableConnection);
    write(root, "PublishErrorTolerance", publishErrorTolerance);
    NodeRef bindings = root.AddNode("Bindings", 1);
    serializeBindings(bindings);
    NodeRef options = root.AddNode("ConnectionOptions", 1);
    serializeConnectionOptions(options);
}

void Configuration::serializeBindings(INode& node) const
{
    NodeRef section(&node);
    Poco::Mutex::ScopedLock lock(bindingsMutex_);
    for (Binding const& binding : bindings_) {
        serializer().Serialize(section.AddNode("Binding", 1), binding, Optional(), StandardErrorHandler());
    }
}

void Configuration::serializeConnectionOptions(INode& node) const
{
    NodeRef section(&node);
    ConnectOptions const& o = connectOptions;
    Poco::URI const uri(o.serverURI);
    write(section, "BrokerAddress", uri.getHost());
    write(section, "BrokerPort", static_cast<unsigned short>(uri.getPort()));
    write(section, "EnableSSL", uri.getScheme() == "ssl");
    forEachConnectOption(o, [&section](char const* key, auto const& field, auto const&, OptionKind) {
        write(section, key, field);
    });
}

void Configuration::addBinding(Binding const& binding)
{
    Poco::Mutex::ScopedLock lock(bindingsMutex_);
    bindings_.push_back(binding);
}

void Configuration::removeBinding(Binding const& binding)
{
    Poco::Mutex::ScopedLock lock(bindingsMutex_);
    // std::remove moves the entries to keep to the front and erase cuts off the rest; with no
    // equal entry the list stays as it is.
    bindings_.erase(std::remove(bindings_.begin(), bindings_.end(), binding), bindings_.end());
}

// Of two equal bindings one survives the call, so duplicates can be taken back one at a time.
bool Configuration::removeOneBinding(Binding const& binding)
{
    Poco::Mutex::ScopedLock lock(bindingsMutex_);
    auto const found = std::find(bindings_.begin(), bindings_.end(), binding);
    if (found == bindings_.end()) {
        return false;
    }
    bindings_.erase(found);
    return true;
}

// The copy is made under the lock, so the caller can walk it while other threads add or remove
// bindings; it does not follow later changes.
std::vector<Binding> Configuration::getBindings() const
{
    Poco::Mutex::ScopedLock lock(bindingsMutex_);
    return bindings_;
}

} // namespace mqtt2
} // namespace arvolt

namespace arvolt {
namespace core {
namespace serialization {

using mqtt2::Binding;

template <>
mqtt2::OVERFLOW_STRATEGY
Serializer<NodeRef>::DeserializePrivate<mqtt2::OVERFLOW_STRATEGY>(NodeRef node,
                                                                  SerializationResult& result) const
{
    // Success holds for any text, because an unknown strategy name becomes Blocking.
    result.status = SerializationResult::Success;
    return mqtt2::overflowStrategyFromString(node.GetValue());
}

template <>
mqtt2::DIRECTION Serializer<NodeRef>::DeserializePrivate<mqtt2::DIRECTION>(NodeRef node,
                                                                           SerializationResult& result) const
{
    // An unknown direction leaves as an exception from the conversion and is not reported through
    // the result.
    result.status = SerializationResult::Success;
    return mqtt2::stringToDirection(node.GetValue());
}

// The keys are those parseBindings reads, and the direction is written as text that
// stringToDirection accepts, so a written binding can be read back.
template <>
void Serializer<NodeRef>::SerializePrivate<Binding>(NodeRef node, Binding const& binding,
                                                    SerializationResult& result) const
{
    auto field = [this, &node](std::string const& key, auto const& value) {
        Serialize(node.AddNode(key, 2), value, Optional(), StandardErrorHandler());
    };
    field("Stream", binding.Stream);
    field("Topic", binding.Topic);
    field("QoS", binding.QoS);
    field("Retained", binding.Retained);
    field("Direction", mqtt2::directionToString(binding.Direction));
    result.status = SerializationResult::Success;
}

} // namespace serialization
} // namespace core
} // namespace arvolt
