#include "ValidationType.h"

#include <stdexcept>

namespace file_transfer {

namespace {

char const* const undefined = "Undefined validationType parameter used.";

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace

std::string validationTypeToString(ValidationType type)
{
    switch (type) {
    case ValidationType::None:
        return "None";
    case ValidationType::MD5:
        return "MD5";
    }
    throw std::invalid_argument(undefined);
}

ValidationType stringToValidationType(std::string const& text)
{
    std::string const lower = asciiLower(text);
    if (lower == "none") {
        return ValidationType::None;
    }
    if (lower == "md5") {
        return ValidationType::MD5;
    }
    throw std::invalid_argument(undefined);
}

} // namespace file_transfer

namespace arvolt {
namespace core {
namespace serialization {

// The invalid-argument error is no SerializationException, so the typed read lets it through.
template <>
file_transfer::ValidationType
Serializer<NodeRef>::DeserializePrivate<file_transfer::ValidationType>(NodeRef node,
                                                                       SerializationResult& result) const
{
    result.status = SerializationResult::Success;
    return file_transfer::stringToValidationType(node.GetValue());
}

} // namespace serialization
} // namespace core
} // namespace arvolt
