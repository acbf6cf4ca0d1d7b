#pragma once

#include <arvolt/serialization/Serializer.h>
#include <arvolt/streamcore/BaseType.h>

#include <cstdint>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// One named entry of a stream type.
struct SampleEntry
{
    std::string name;
    BaseType type;
    std::uint32_t initialSize; // elements a new sample starts with; always 0 for String
};

} // namespace streamcore

namespace serialization {

// Reads an entry node: "Key" and "Type" mandatory (throwing), "InitialSize" defaulting to 1. An
// unknown type text gives BaseType::None and sets the result's status to Invalid.
template <>
streamcore::SampleEntry
Serializer<NodeRef>::DeserializePrivate<streamcore::SampleEntry>(NodeRef node,
                                                                 SerializationResult& result) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
