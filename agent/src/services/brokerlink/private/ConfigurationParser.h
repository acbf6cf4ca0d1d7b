#pragma once

#include "ConnectOptions.h"

#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/Serializer.h>
#include <arvolt/service/ServiceConfigurationParser.h>

#include <Poco/Logger.h>

#include <cstdint>
#include <string>
#include <vector>

namespace arvolt {

// What the receive queue does with a message that does not fit its byte budget.
enum class OverflowStrategy : int {
    Blocking = 0,
    IgnoreNew = 1,
    RemoveOldest = 2,
};

// One configured binding of a stream (or stream group) to a topic.
struct Resource
{
    std::string element;
    std::string topic;
    std::string rule;
    std::string serializer;
    int qos = 0;
    bool retained = false;
    bool writeOnly = false;
};

std::string overflowStrategyToString(OverflowStrategy strategy);
OverflowStrategy stringToOverflowStrategy(std::string const& text);

// The parsed configuration node of one connector instance. Parsed once at initialisation; the
// getters are constant afterwards.
class ConfigurationParser : public ServiceConfigurationParser
{
public:
    explicit ConfigurationParser(Poco::Logger& logger);

    void parseConfiguration(INode const& node);
    void parseConnection(INode const& node);
    void parseResources(INode const& node);
    void serializeConfiguration(INode& node) const;

    std::uint32_t getMaxQueueBufferSize() const { return maxQueueBufferSize_; }
    OverflowStrategy const& getOverflowStrategyOption() const { return overflowStrategy_; }
    std::string const& getBrokerAddress() const { return brokerAddress_; }
    int getBrokerPort() const { return brokerPort_; }
    bool getEnableConnectionOption() const { return enableConnection_; }
    std::uint32_t getPublishErrorTolerance() const { return publishErrorTolerance_; }
    // How many streams the wildcard bindings of one instance may create.
    std::uint32_t getMaxWildcardStreams() const { return maxWildcardStreams_; }
    ConnectOptions const& getConnectOptions() const { return connectOptions_; }
    std::vector<Resource> const& getResources() const { return resources_; }

private:
    void readConnectionOption(core::serialization::NodeRef const& option, bool& enableSSL,
                              std::string& sslAddress, std::string& sslPort, bool brokerKeysGiven);
    void applySSL(std::string const& sslAddress, std::string const& sslPort, bool brokerKeysGiven);

    std::uint32_t maxQueueBufferSize_;
    OverflowStrategy overflowStrategy_;
    std::string brokerAddress_;
    int brokerPort_;
    bool enableConnection_;
    std::uint32_t publishErrorTolerance_;
    std::uint32_t maxWildcardStreams_;
    ConnectOptions connectOptions_;
    std::vector<Resource> resources_;
};

} // namespace arvolt

namespace arvolt {
namespace core {
namespace serialization {

template <>
OverflowStrategy Serializer<NodeRef>::DeserializePrivate<OverflowStrategy>(NodeRef,
                                                                           SerializationResult&) const;
// Every option the record holds, one "ConnectionOption" entry each, so that a rewritten node
// connects where the read one did; the SSL address and port are the parser's to add.
template <>
void Serializer<NodeRef>::SerializePrivate<ConnectOptions>(NodeRef, ConnectOptions const&,
                                                           SerializationResult&) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
