#pragma once

#include "Binding.h"
#include "ConnectOptions.h"

#include <arvolt/serialization/INode.h>
#include <arvolt/serialization/Serializer.h>

#include <Poco/Logger.h>
#include <Poco/Mutex.h>

#include <string>
#include <vector>

namespace arvolt {
namespace mqtt2 {

// What the receive queue does with a message that does not fit its byte budget.
enum OVERFLOW_STRATEGY : int { Blocking = 0, IgnoreNew = 1, RemoveOldest = 2 };

std::string overflowStrategyToString(OVERFLOW_STRATEGY strategy);
// Never fails: an unknown text is Blocking.
OVERFLOW_STRATEGY overflowStrategyFromString(std::string const& text);

// The configuration node of one connector instance. Parsed once; afterwards only the bindings
// change, through the service's methods.
class Configuration
{
public:
    using INode = core::serialization::INode;

    explicit Configuration(Poco::Logger& logger);

    void parse(INode const& node);
    void parseBindings(INode const& node);
    void parseConnectionOptions(INode const& node);
    void serialize(INode& node) const;
    void serializeBindings(INode& node) const;
    void serializeConnectionOptions(INode& node) const;

    void addBinding(Binding const& binding);
    // Removes every equal entry.
    void removeBinding(Binding const& binding);
    // Removes the first equal entry only; false when there is none.
    bool removeOneBinding(Binding const& binding);
    std::vector<Binding> getBindings() const;

    Poco::Logger& logger;
    std::string name;
    std::string type;
    unsigned int maxQueueBufferSize;
    OVERFLOW_STRATEGY overflowStrategy;
    bool enableConnection;
    ConnectOptions connectOptions;
    unsigned int publishErrorTolerance;

private:
    std::vector<Binding> bindings_;
    mutable Poco::Mutex bindingsMutex_;
};

// The text of a binding QoS outside 0 to 2, with the stream name filled in.
std::string wrongQoSText(std::string const& streamName);

} // namespace mqtt2
} // namespace arvolt

namespace arvolt {
namespace core {
namespace serialization {

template <>
mqtt2::OVERFLOW_STRATEGY
Serializer<NodeRef>::DeserializePrivate<mqtt2::OVERFLOW_STRATEGY>(NodeRef, SerializationResult&) const;
template <>
mqtt2::DIRECTION Serializer<NodeRef>::DeserializePrivate<mqtt2::DIRECTION>(NodeRef,
                                                                           SerializationResult&) const;
template <>
void Serializer<NodeRef>::SerializePrivate<mqtt2::Binding>(NodeRef, mqtt2::Binding const&,
                                                           SerializationResult&) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
