#include <arvolt/utils/Version.h>

#include <limits>
#include <stdexcept>
#include <tuple>

namespace arvolt {
namespace utils {

namespace {

// Parses one decimal component of at most `limit`; false for empty text, non-digits or overflow.
bool parseComponent(std::string const& text, std::size_t begin, std::size_t end, unsigned long limit,
                    unsigned long& value)
{
    if (begin >= end) {
        return false;
    }
    value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        char const c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > limit) {
            return false;
        }
    }
    return true;
}

auto key(Version const& v)
{
    return std::make_tuple(v.major, v.minor, v.patch);
}

} // namespace

Version::Version() : Version(1, 0, 0) {}

Version::Version(std::uint8_t major, std::uint8_t minor, std::uint16_t patch)
    : major(major), minor(minor), patch(patch)
{
}

Version::Version(std::string const& text) : Version(0, 0, 0)
{
    unsigned long const limits[] = {std::numeric_limits<std::uint8_t>::max(),
                                    std::numeric_limits<std::uint8_t>::max(),
                                    std::numeric_limits<std::uint16_t>::max()};
    unsigned long parts[3] = {0, 0, 0};
    std::size_t begin = 0;
    std::size_t index = 0;
    while (true) {
        std::size_t const dot = text.find('.', begin);
        std::size_t const end = dot == std::string::npos ? text.size() : dot;
        if (index >= 3 || !parseComponent(text, begin, end, limits[index], parts[index])) {
            throw std::invalid_argument("Invalid version text '" + text + "'");
        }
        ++index;
        if (dot == std::string::npos) {
            break;
        }
        begin = dot + 1;
    }
    major = static_cast<std::uint8_t>(parts[0]);
    minor = static_cast<std::uint8_t>(parts[1]);
    patch = static_cast<std::uint16_t>(parts[2]);
}

std::string Version::toString() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

Version Version::Latest()
{
    return Version(0, 0, 0);
}

Version Version::SmallestDelta()
{
    return Version(0, 0, 1);
}

Version& Version::operator+=(Version const& other)
{
    major = static_cast<std::uint8_t>(major + other.major);
    minor = static_cast<std::uint8_t>(minor + other.minor);
    patch = static_cast<std::uint16_t>(patch + other.patch);
    return *this;
}

Version& Version::operator-=(Version const& other)
{
    major = static_cast<std::uint8_t>(major - other.major);
    minor = static_cast<std::uint8_t>(minor - other.minor);
    patch = static_cast<std::uint16_t>(patch - other.patch);
    return *this;
}

Version operator+(Version left, Version const& right)
{
    return left += right;
}

Version operator-(Version left, Version const& right)
{
    return left -= right;
}

bool operator==(Version const& left, Version const& right)
{
    return key(left) == key(right);
}

bool operator!=(Version const& left, Version const& right)
{
    return !(left == right);
}

bool operator<(Version const& left, Version const& right)
{
    return key(left) < key(right);
}

bool operator>(Version const& left, Version const& right)
{
    return right < left;
}

bool operator<=(Version const& left, Version const& right)
{
    return !(right < left);
}

bool operator>=(Version const& left, Version const& right)
{
    return !(left < right);
}

} // namespace utils
} // namespace arvolt
