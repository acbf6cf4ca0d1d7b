#pragma once

#include <Poco/Types.h>

#include <istream>
#include <string>

namespace Poco {
namespace OSP {

// The directory where bundle libraries are extracted so that they can be loaded:
// <cache>/<bundleDir>/<fileName>.
class CodeCache
{
public:
    // With autoCreate a missing directory is created; otherwise it must exist.
    CodeCache(std::string const& path, bool autoCreate);

    std::string const& path() const { return _path; }

    // Writes the stream to <cache>/<bundleDir>/<fileName> through a temporary file and a rename,
    // so that a library that is still mapped is never overwritten in place. Returns the path.
    std::string install(std::string const& bundleDir, std::string const& fileName, std::istream& content);
    // True when the cached file exists with exactly this size and CRC-32.
    bool isCurrent(std::string const& bundleDir, std::string const& fileName, Poco::UInt64 size,
                   Poco::UInt32 crc) const;
    std::string pathFor(std::string const& bundleDir, std::string const& fileName) const;
    // Removes everything in the cache.
    void clear();

private:
    std::string _path;
};

} // namespace OSP
} // namespace Poco
