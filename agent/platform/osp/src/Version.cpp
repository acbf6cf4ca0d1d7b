/*
 * Reads, prints and orders three-part version numbers. Parsing and the validity check share one
 * pattern, so text that isValid accepts is text the constructor accepts.
 */
#include "Poco/OSP/Version.h"

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/RegularExpression.h>
#include <Poco/String.h>

#include <tuple>

namespace Poco {
namespace OSP {

namespace {

bool parse(std::string const& text, int& major, int& minor, int& revision)
{
    // Nine digits at most keep each part, up to 999999999, inside a 32-bit int, so the number
    // parser cannot overflow.
    static Poco::RegularExpression const pattern("^(\\d{1,9})\\.(\\d{1,9})\\.(\\d{1,9})$");
    std::vector<std::string> parts;
    // split returns the number of matches: the whole text plus three groups makes 4.
    if (pattern.split(Poco::trim(text), parts) != 4)
        return false;
    major = Poco::NumberParser::parse(parts[1]);
    minor = Poco::NumberParser::parse(parts[2]);
    revision = Poco::NumberParser::parse(parts[3]);
    return true;
}

} // namespace

Version::Version() : _major(0), _minor(0), _revision(0) {}

Version::Version(int major, int minor, int revision) : _major(major), _minor(minor), _revision(revision)
{
    if (major < 0 || minor < 0 || revision < 0)
        throw Poco::InvalidArgumentException("Negative version component");
}

Version::Version(std::string const& text) : Version()
{
    if (!parse(text, _major, _minor, _revision))
        throw Poco::SyntaxException("Invalid bundle version", text);
}

std::string Version::toString() const
{
    // Leading zeros are gone here: 01.2.3 comes back as 1.2.3.
    return std::to_string(_major) + "." + std::to_string(_minor) + "." + std::to_string(_revision);
}

bool Version::isValid(std::string const& text)
{
    int a, b, c;
    return parse(text, a, b, c);
}

bool Version::operator==(Version const& other) const
{
    return _major == other._major && _minor == other._minor && _revision == other._revision;
}

bool Version::operator<(Version const& other) const
{
    // Compares numbers from left to right, so 2.7.9 is below 2.10.0: the majors tie and 7 < 10
    // decides.
    return std::tie(_major, _minor, _revision) < std::tie(other._major, other._minor, other._revision);
}

} // namespace OSP
} // namespace Poco
