#pragma once

#include "Poco/OSP/Version.h"

#include <string>
#include <vector>

namespace Poco {
namespace OSP {

// The "META-INF/MANIFEST.MF" of a bundle archive: "Key: value" lines.
struct BundleManifest
{
    struct Requirement
    {
        std::string symbolicName;
        Version version; // the lowest version accepted
    };

    static std::string const PATH;

    std::string name; // the service type name of a service bundle
    std::string symbolicName;
    Version version;
    std::string vendor;
    std::string copyright;
    std::string activator; // class named by the library's manifest; empty for bundles without code
    std::string library;   // path of the shared library inside the archive
    std::vector<Requirement> requirements;

    // Throws BundleLoadException for a malformed text, a missing or unsafe symbolic name, a bad version.
    static BundleManifest parse(std::string const& text);
    std::string format() const;

    // A symbolic name may become part of a file name: no separators, no blanks, no control characters.
    static bool isValidSymbolicName(std::string const& symbolicName);
};

} // namespace OSP
} // namespace Poco
