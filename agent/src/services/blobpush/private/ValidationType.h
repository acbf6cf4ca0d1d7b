#pragma once

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Serializer.h>

#include <string>

namespace file_transfer {

// Whether uploaded bodies carry their MD5.
enum class ValidationType { None = 0, MD5 = 1 };

// "None" or "MD5"; another value throws std::invalid_argument.
std::string validationTypeToString(ValidationType type);
// "none" or "md5" in any ASCII letter case; anything else throws std::invalid_argument.
ValidationType stringToValidationType(std::string const& text);

} // namespace file_transfer

namespace arvolt {
namespace core {
namespace serialization {

// The invalid-argument error is no SerializationException, so the typed read lets it through.
template <>
inline file_transfer::ValidationType
Serializer<NodeRef>::DeserializePrivate<file_transfer::ValidationType>(NodeRef node,
                                                                       SerializationResult& result) const
{
    result.status = SerializationResult::Success;
    return file_transfer::stringToValidationType(node.GetValue());
}

} // namespace serialization
} // namespace core
} // namespace arvolt
