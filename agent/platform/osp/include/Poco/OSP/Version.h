#pragma once

#include <string>

// glibc's <sys/sysmacros.h> defines function-like macros with the names of two accessors below.
#ifdef major
#undef major
#endif
#ifdef minor
#undef minor
#endif

namespace Poco {
namespace OSP {

// A bundle version major.minor.revision.
class Version
{
public:
    Version();
    Version(int major, int minor, int revision);
    // Parses "M.m.r"; anything else throws Poco::SyntaxException.
    explicit Version(std::string const& text);

    int major() const { return _major; }
    int minor() const { return _minor; }
    int revision() const { return _revision; }
    std::string toString() const;

    static bool isValid(std::string const& text);

    bool operator==(Version const& other) const;
    bool operator!=(Version const& other) const { return !(*this == other); }
    bool operator<(Version const& other) const;
    bool operator<=(Version const& other) const { return !(other < *this); }
    bool operator>(Version const& other) const { return other < *this; }
    bool operator>=(Version const& other) const { return !(*this < other); }

private:
    int _major;
    int _minor;
    int _revision;
};

} // namespace OSP
} // namespace Poco
