/*
 * Converts the validation setting to and from its text; reading ignores ASCII letter case, writing
 * gives one fixed spelling.
 */
#include "ValidationType.h"

#include <stdexcept>

namespace file_transfer {

namespace {

char const* const undefined = "Undefined validationType parameter used.";

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        // Only A to Z change, so the result does not depend on the locale: 'M' becomes 'm'.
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
    // Reached by a value cast from outside the enumerators, such as 2.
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
