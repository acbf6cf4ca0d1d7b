#pragma once

#include <cstdint>
#include <string>

// glibc's <sys/sysmacros.h> defines function-like macros with the names of two fields below.
#ifdef major
#undef major
#endif
#ifdef minor
#undef minor
#endif

namespace arvolt {
namespace utils {

// A three-part version. Its text is "major.minor.patch" in decimal ("2.7.1"); peers hash that text,
// so it must never change form.
class Version
{
public:
    std::uint8_t major;
    std::uint8_t minor;
    std::uint16_t patch;

    Version(); // 1.0.0
    Version(std::uint8_t major, std::uint8_t minor, std::uint16_t patch);
    // Accepts one to three decimal numbers separated by "." ("2", "2.7", "2.7.1"; missing parts are
    // 0), each within its field's range; anything else throws std::invalid_argument.
    explicit Version(std::string const& text);

    std::string toString() const;

    // The marker for "the newest version"; no real version uses it.
    static Version Latest();
    // The smallest step between two versions of one collection.
    static Version SmallestDelta();

    // Per component, wrapping at the field width, without carry: last + (v - last) == v always.
    Version& operator+=(Version const& other);
    Version& operator-=(Version const& other);
};

Version operator+(Version left, Version const& right);
Version operator-(Version left, Version const& right);

bool operator==(Version const& left, Version const& right);
bool operator!=(Version const& left, Version const& right);
bool operator<(Version const& left, Version const& right);
bool operator>(Version const& left, Version const& right);
bool operator<=(Version const& left, Version const& right);
bool operator>=(Version const& left, Version const& right);

} // namespace utils
} // namespace arvolt
