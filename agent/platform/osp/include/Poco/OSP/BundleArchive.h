#pragma once

#include <Poco/Types.h>
#include <Poco/Zip/ZipArchive.h>

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace Poco {
namespace OSP {

// Read access to the entries of one bundle archive (a zip file), on disk or in memory.
class BundleArchive
{
public:
    // Both throw BundleLoadException when the bytes are no archive or an entry name leaves the archive.
    static BundleArchive fromFile(std::string const& path);
    static BundleArchive fromBytes(std::string bytes);

    bool has(std::string const& entry) const;
    // The entry's bytes; Poco::NotFoundException when there is no such file entry, BundleLoadException
    // when it inflates past the size its header records.
    std::string read(std::string const& entry) const;
    // Hands the entry's bytes to use as a stream, so that a large entry (a bundle's library) is
    // copied without being held in memory whole; Poco::NotFoundException as read.
    void withEntry(std::string const& entry, std::function<void(std::istream&)> const& use) const;
    // False when there is no such file entry.
    bool info(std::string const& entry, Poco::UInt32& crc, Poco::UInt64& size) const;
    std::vector<std::string> entries() const;

    // A name that is relative and has no ".." component.
    static bool isSafeEntryName(std::string const& entry);

private:
    BundleArchive() = default;
    std::unique_ptr<std::istream> open() const;
    void scan();

    std::string _path;
    std::shared_ptr<std::string const> _bytes;
    Poco::Zip::ZipArchive::FileHeaders _headers;
};

} // namespace OSP
} // namespace Poco
