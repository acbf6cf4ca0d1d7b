/*
 * Holds the text conversions behind the serializer's typed reads and writes. A read takes the
 * node's text, parses it and either returns the value or throws SerializationException, which
 * Deserialize catches and turns into the Failed status with the message as its reason. Writes
 * format the value and store it with SetValue. Integers share parseInteger and floating types
 * share parseFloating and formatFloating, so range and syntax checks sit in one place. Nothing
 * here sets the status itself: the result parameter stays unused.
 */
#include <arvolt/serialization/Serializer.h>

#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace arvolt {
namespace core {
namespace serialization {

namespace {

// Being noreturn lets a conversion end in this call without a return statement. Callers pass the
// text as the node held it, so the message shows blanks and letter case unchanged.
[[noreturn]] void cannotConvert(std::string const& text, char const* typeName)
{
    throw SerializationException("Cannot convert '" + text + "' to " + typeName);
}

std::string trimmed(std::string const& text)
{
    return Poco::trim(text);
}

// One decimal number filling the whole (trimmed) text, within T's range; unsigned types take no sign.
template <class T> T parseInteger(std::string const& text, char const* typeName)
{
    std::string const number = trimmed(text);
    // strtoull accepts a minus sign and wraps, so "-1" would come back as the largest value; signs
    // are therefore refused up front. Empty text must be caught here too, since strtoll would
    // return 0 with end on the terminator, which looks like a full parse.
    if (number.empty() || (std::is_unsigned_v<T> && (number[0] == '-' || number[0] == '+'))) {
        cannotConvert(text, typeName);
    }
    char* end = nullptr;
    // The strto functions set errno on overflow but never clear it, so an old error would
    // otherwise reject a good number.
    errno = 0;
    if constexpr (std::is_signed_v<T>) {
        long long const value = std::strtoll(number.c_str(), &end, 10);
        // Three separate failures: errno reports a number too big for long long, a character left
        // at end means trailing text ("12a" stops at the a), and the limits catch what fits long
        // long but not T. For a 16-bit short, "70000" parses cleanly and is refused for exceeding
        // 32767.
        if (errno != 0 || *end != '\0' || value < std::numeric_limits<T>::min() ||
            value > std::numeric_limits<T>::max()) {
            cannotConvert(text, typeName);
        }
        return static_cast<T>(value);
    } else {
        unsigned long long const value = std::strtoull(number.c_str(), &end, 10);
        // No lower limit is needed, as signs were refused above. For unsigned char, "300" parses
        // but exceeds 255.
        if (errno != 0 || *end != '\0' || value > std::numeric_limits<T>::max()) {
            cannotConvert(text, typeName);
        }
        return static_cast<T>(value);
    }
}

double parseFloating(std::string const& text, char const* typeName)
{
    double value = 0;
    if (!Poco::NumberParser::tryParseFloat(trimmed(text), value)) {
        cannotConvert(text, typeName);
    }
    return value;
}

// Digits counts significant digits, not decimals. The callers pass 9 for float and 17 for double,
// enough to tell any two IEEE values apart: the float 0.1 is written as 0.100000001. At 17 digits
// the longest text, with sign, point and exponent, is about 24 characters, well inside the buffer.
std::string formatFloating(double value, int digits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

} // namespace

// Defines the read and the write for one integer type together. NAME is used only in the error
// message.
#define ARVOLT_SERIALIZATION_INTEGER(T, NAME)                                                                \
    template <> T Serializer<NodeRef>::DeserializePrivate<T>(NodeRef node, SerializationResult&) const       \
    {                                                                                                        \
        return parseInteger<T>(node.GetValue(), NAME);                                                       \
    }                                                                                                        \
    template <>                                                                                              \
    void Serializer<NodeRef>::SerializePrivate<T>(NodeRef node, T const& value, SerializationResult&) const  \
    {                                                                                                        \
        node.SetValue(std::to_string(value));                                                                \
    }

// long and long long are distinct types even where they have the same width, so each needs its own
// pair.
ARVOLT_SERIALIZATION_INTEGER(short, "short")
ARVOLT_SERIALIZATION_INTEGER(unsigned short, "unsigned short")
ARVOLT_SERIALIZATION_INTEGER(int, "int")
ARVOLT_SERIALIZATION_INTEGER(unsigned int, "unsigned int")
ARVOLT_SERIALIZATION_INTEGER(long, "long")
ARVOLT_SERIALIZATION_INTEGER(unsigned long, "unsigned long")
ARVOLT_SERIALIZATION_INTEGER(long long, "long long")
ARVOLT_SERIALIZATION_INTEGER(unsigned long long, "unsigned long long")

#undef ARVOLT_SERIALIZATION_INTEGER

// The byte-sized numbers are written as numbers, not as characters.
template <>
signed char Serializer<NodeRef>::DeserializePrivate<signed char>(NodeRef node, SerializationResult&) const
{
    // Going through parseInteger makes "7" the number 7, not the code of the character.
    return parseInteger<signed char>(node.GetValue(), "signed char");
}

template <>
void Serializer<NodeRef>::SerializePrivate<signed char>(NodeRef node, signed char const& value,
                                                        SerializationResult&) const
{
    node.SetValue(std::to_string(static_cast<int>(value)));
}

template <>
unsigned char Serializer<NodeRef>::DeserializePrivate<unsigned char>(NodeRef node, SerializationResult&) const
{
    return parseInteger<unsigned char>(node.GetValue(), "unsigned char");
}

template <>
void Serializer<NodeRef>::SerializePrivate<unsigned char>(NodeRef node, unsigned char const& value,
                                                          SerializationResult&) const
{
    node.SetValue(std::to_string(static_cast<unsigned>(value)));
}

template <> bool Serializer<NodeRef>::DeserializePrivate<bool>(NodeRef node, SerializationResult&) const
{
    // Case and outer blanks do not matter: " Yes " becomes "yes" and reads as true. A write always
    // uses "true" or "false", so the original spelling is not kept.
    std::string const text = Poco::toLower(trimmed(node.GetValue()));
    if (text == "true" || text == "yes" || text == "on" || text == "1") {
        return true;
    }
    if (text == "false" || text == "no" || text == "off" || text == "0") {
        return false;
    }
    cannotConvert(node.GetValue(), "bool");
}

template <>
void Serializer<NodeRef>::SerializePrivate<bool>(NodeRef node, bool const& value, SerializationResult&) const
{
    node.SetValue(value ? "true" : "false");
}

template <> char Serializer<NodeRef>::DeserializePrivate<char>(NodeRef node, SerializationResult&) const
{
    // Not trimmed, because a single blank is itself a valid char. " a" has two characters and is
    // refused, as is empty text.
    std::string const text = node.GetValue();
    if (text.size() != 1) {
        cannotConvert(text, "char");
    }
    return text[0];
}

template <>
void Serializer<NodeRef>::SerializePrivate<char>(NodeRef node, char const& value, SerializationResult&) const
{
    node.SetValue(std::string(1, value));
}

template <> float Serializer<NodeRef>::DeserializePrivate<float>(NodeRef node, SerializationResult&) const
{
    double const value = parseFloating(node.GetValue(), "float");
    // A finite double beyond the float range, such as 1e39, must be refused before the cast, whose
    // result would be undefined. Infinities and NaN skip the check because float can hold them.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        cannotConvert(node.GetValue(), "float");
    }
    return static_cast<float>(value);
}

template <>
void Serializer<NodeRef>::SerializePrivate<float>(NodeRef node, float const& value,
                                                  SerializationResult&) const
{
    node.SetValue(formatFloating(value, 9));
}

template <> double Serializer<NodeRef>::DeserializePrivate<double>(NodeRef node, SerializationResult&) const
{
    return parseFloating(node.GetValue(), "double");
}

template <>
void Serializer<NodeRef>::SerializePrivate<double>(NodeRef node, double const& value,
                                                   SerializationResult&) const
{
    node.SetValue(formatFloating(value, 17));
}

template <>
std::string Serializer<NodeRef>::DeserializePrivate<std::string>(NodeRef node, SerializationResult&) const
{
    return node.GetValue();
}

template <>
void Serializer<NodeRef>::SerializePrivate<std::string>(NodeRef node, std::string const& value,
                                                        SerializationResult&) const
{
    node.SetValue(value);
}

template <>
Poco::Path Serializer<NodeRef>::DeserializePrivate<Poco::Path>(NodeRef node, SerializationResult&) const
{
    std::string const text = node.GetValue();
    // Empty text is a valid, empty path, not an error.
    if (text.empty()) {
        return Poco::Path();
    }
    try {
        // Parsed in the platform's native path style, matching toString in the write below, so the
        // stored text depends on the system that wrote it.
        return Poco::Path(text);
    } catch (Poco::Exception const&) {
        // Translated because Deserialize catches only SerializationException; a Poco exception
        // would pass through it and skip the rule and its handler.
        cannotConvert(text, "Poco::Path");
    }
}

template <>
void Serializer<NodeRef>::SerializePrivate<Poco::Path>(NodeRef node, Poco::Path const& value,
                                                       SerializationResult&) const
{
    node.SetValue(value.toString());
}

template <>
Poco::UUID Serializer<NodeRef>::DeserializePrivate<Poco::UUID>(NodeRef node, SerializationResult&) const
{
    Poco::UUID uuid;
    // tryParse reports bad text by returning false, so no Poco exception has to be translated
    // here.
    if (!uuid.tryParse(trimmed(node.GetValue()))) {
        cannotConvert(node.GetValue(), "Poco::UUID");
    }
    return uuid;
}

template <>
void Serializer<NodeRef>::SerializePrivate<Poco::UUID>(NodeRef node, Poco::UUID const& value,
                                                       SerializationResult&) const
{
    node.SetValue(value.toString());
}

template <>
utils::Version Serializer<NodeRef>::DeserializePrivate<utils::Version>(NodeRef node,
                                                                       SerializationResult&) const
{
    try {
        return utils::Version(trimmed(node.GetValue()));
    } catch (std::invalid_argument const& e) {
        // Keeps the version parser's own message as the reason, unlike the other conversions,
        // which build theirs in cannotConvert. Exceptions of other types pass through unchanged.
        throw SerializationException(e.what());
    }
}

template <>
void Serializer<NodeRef>::SerializePrivate<utils::Version>(NodeRef node, utils::Version const& value,
                                                           SerializationResult&) const
{
    node.SetValue(value.toString());
}

} // namespace serialization
} // namespace core
} // namespace arvolt
