/*
 * Parses, compares and unpacks three-part version numbers. Text is checked against a pattern
 * first, then each part is converted and held to the range of the integer that stores it.
 */
#include <arvolt/setupbook/AvcVersion.h>
#include <arvolt/setupbook/Exceptions.h>

#include <Poco/Format.h>
#include <Poco/NumberParser.h>
#include <Poco/RegularExpression.h>

#include <stdexcept>
#include <vector>

namespace {

// Converts one captured part of the version. A part left out of the text counts as 0, so "3"
// parses as 3.0.0.
unsigned int component(std::string const& text, std::vector<Poco::RegularExpression::Match> const& groups,
                       std::size_t index, unsigned int limit)
{
    if (index >= groups.size() || groups[index].offset == std::string::npos)
        return 0;
    // The pattern lets only digits through, so there is no sign or thousands separator to handle.
    // A number too big for unsigned int already fails in this call, before the limit check.
    unsigned int value =
        Poco::NumberParser::parseUnsigned(text.substr(groups[index].offset, groups[index].length), ',');
    if (value > limit)
        throw std::out_of_range(Poco::format("%?u must not exceed %?u", value, limit));
    return value;
}

} // namespace

// The first differing part decides, so 2.0.0 ranks above 1.255.65535.
int AvcVersion::compare(AvcVersion const& other) const
{
    if (major_ != other.major_)
        return major_ < other.major_ ? -1 : 1;
    if (minor_ != other.minor_)
        return minor_ < other.minor_ ? -1 : 1;
    if (patch_ != other.patch_)
        return patch_ < other.patch_ ? -1 : 1;
    return 0;
}

AvcVersion AvcVersion::fromString(std::string const& text)
{
    // Empty text stands for the null version and is not an error.
    if (text.empty())
        return null();
    // Accepts "7", "7.1" and "7.1.300" but not "7." or "v7". The nesting allows a patch only after
    // a minor part.
    static Poco::RegularExpression const pattern("^([0-9]+)(?:\\.([0-9]+)(?:\\.([0-9]+))?)?$");
    std::vector<Poco::RegularExpression::Match> groups;
    if (pattern.match(text, 0, groups) == 0)
        throw InvalidVersionStringException(Poco::format("%s is not a valid version", text));
    try {
        // These limits make the narrowing casts below lossless: "1.256" is rejected instead of
        // wrapping to 1.0.
        auto major = component(text, groups, 1, 255);
        auto minor = component(text, groups, 2, 255);
        auto patch = component(text, groups, 3, 65535);
        return AvcVersion(static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
                          static_cast<std::uint16_t>(patch));
    } catch (std::out_of_range const& e) {
        throw InvalidVersionStringException(
            Poco::format("\"%s\" is not a valid version: %s", text, std::string(e.what())));
    }
}

int AvcVersion::getValues(std::uint8_t* major, std::uint8_t* minor, std::uint16_t* patch) const
{
    if (major != nullptr)
        *major = major_;
    if (minor != nullptr)
        *minor = minor_;
    if (patch != nullptr)
        *patch = patch_;
    return 0;
}
