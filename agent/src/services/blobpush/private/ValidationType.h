#pragma once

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

template <>
file_transfer::ValidationType
Serializer<NodeRef>::DeserializePrivate<file_transfer::ValidationType>(NodeRef node,
                                                                       SerializationResult& result) const;

} // namespace serialization
} // namespace core
} // namespace arvolt
