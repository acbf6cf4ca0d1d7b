/*
 * Reads and writes the text manifest of a bundle, one "Key: value" pair per line. parse fills the
 * fields and rejects text without a valid symbolic name and version, so a manifest it returns has
 * both. format writes the fields back in the same line syntax.
 */
#include "Poco/OSP/BundleManifest.h"

#include "Poco/OSP/OSPException.h"

#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

#include <sstream>

namespace Poco {
namespace OSP {

std::string const BundleManifest::PATH = "META-INF/MANIFEST.MF";

namespace {

// The text is tested first so that a bad version surfaces as a load error showing that text; what
// only tells the message which version was meant.
Version parseVersion(std::string const& text, std::string const& what)
{
    if (!Version::isValid(text))
        throw BundleLoadException("Invalid " + what + " version in manifest", text);
    return Version(text);
}

} // namespace

// Symbolic names end up in file and directory names, so separators, ':' and the names "." and ".."
// are refused. '@' and ',' are refused because they divide the Requires line. Bytes from 0x80 up
// are accepted.
bool BundleManifest::isValidSymbolicName(std::string const& symbolicName)
{
    if (symbolicName.empty() || symbolicName == "." || symbolicName == "..")
        return false;
    // With a signed char, bytes above 0x7f would be negative and fail the test against the space.
    for (unsigned char c : symbolicName) {
        if (c <= ' ' || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '@' || c == ',')
            return false;
    }
    return true;
}

BundleManifest BundleManifest::parse(std::string const& text)
{
    BundleManifest manifest;
    bool haveVersion = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // This also removes the '\r' that getline leaves on lines ending in CRLF.
        Poco::trimInPlace(line);
        if (line.empty())
            continue;
        // Only the first colon divides the line, so "Vendor: a:b" gives the value "a:b".
        auto colon = line.find(':');
        if (colon == std::string::npos)
            throw BundleLoadException("Malformed manifest line", line);
        std::string key = Poco::trim(line.substr(0, colon));
        std::string value = Poco::trim(line.substr(colon + 1));
        // Keys are case-sensitive and unknown ones are ignored. A repeated key overwrites the
        // earlier value, except Requires, which adds to the list.
        if (key == "Name")
            manifest.name = value;
        else if (key == "SymbolicName")
            manifest.symbolicName = value;
        else if (key == "Version") {
            manifest.version = parseVersion(value, "bundle");
            haveVersion = true;
        } else if (key == "Vendor")
            manifest.vendor = value;
        else if (key == "Copyright")
            manifest.copyright = value;
        else if (key == "Activator")
            manifest.activator = value;
        else if (key == "Library")
            manifest.library = value;
        else if (key == "Requires") {
            Poco::StringTokenizer items(
                value, ",", Poco::StringTokenizer::TOK_IGNORE_EMPTY | Poco::StringTokenizer::TOK_TRIM);
            for (auto const& item : items) {
                auto at = item.find('@');
                Requirement requirement;
                requirement.symbolicName = Poco::trim(item.substr(0, at));
                if (at != std::string::npos)
                    requirement.version = parseVersion(Poco::trim(item.substr(at + 1)), "required");
                if (!isValidSymbolicName(requirement.symbolicName))
                    throw BundleLoadException("Invalid required bundle in manifest", item);
                manifest.requirements.push_back(requirement);
            }
        }
    }
    if (!isValidSymbolicName(manifest.symbolicName))
        throw BundleLoadException("Missing or invalid symbolic name in manifest", manifest.symbolicName);
    if (!haveVersion)
        throw BundleLoadException("Missing version in manifest", manifest.symbolicName);
    // The name is optional, unlike the symbolic name and version checked above.
    if (manifest.name.empty())
        manifest.name = manifest.symbolicName;
    return manifest;
}

// Optional fields are written only when set. Requirements are joined with commas, and each gets an
// '@' and a version even if the parsed text gave none.
std::string BundleManifest::format() const
{
    std::ostringstream out;
    out << "Name: " << name << "\n";
    out << "SymbolicName: " << symbolicName << "\n";
    out << "Version: " << version.toString() << "\n";
    if (!vendor.empty())
        out << "Vendor: " << vendor << "\n";
    if (!copyright.empty())
        out << "Copyright: " << copyright << "\n";
    if (!activator.empty())
        out << "Activator: " << activator << "\n";
    if (!library.empty())
        out << "Library: " << library << "\n";
    if (!requirements.empty()) {
        out << "Requires: ";
        for (std::size_t i = 0; i < requirements.size(); ++i)
            out << (i ? "," : "") << requirements[i].symbolicName << "@"
                << requirements[i].version.toString();
        out << "\n";
    }
    return out.str();
}

} // namespace OSP
} // namespace Poco
