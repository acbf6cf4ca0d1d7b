/*
 * Stores files below one cache directory, in a subdirectory for each bundleDir, and tells whether
 * a stored file still matches a given size and CRC-32. install and isCurrent both get their path
 * from pathFor, which checks the two names first. A caller can ask isCurrent to find out whether
 * install is needed.
 */
#include "Poco/OSP/CodeCache.h"

#include "Poco/OSP/OSPException.h"
#include "ReplacingFile.h"

#include <Poco/Checksum.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>

#include <vector>

namespace Poco {
namespace OSP {

namespace {

// A name must be a single path element: a separator or ".." could lead out of its directory. Both
// kinds of slash are refused on every platform.
void checkComponent(std::string const& component)
{
    if (component.empty() || component == "." || component == ".." ||
        component.find_first_of("/\\") != std::string::npos)
        throw Poco::InvalidArgumentException("Invalid code cache name", component);
}

} // namespace

CodeCache::CodeCache(std::string const& path, bool autoCreate)
    : _path(Poco::Path(path).makeDirectory().toString())
{
    Poco::File dir(_path);
    if (!dir.exists()) {
        if (!autoCreate)
            throw Poco::FileNotFoundException("Code cache directory does not exist", _path);
        dir.createDirectories();
    } else if (!dir.isDirectory())
        throw Poco::FileException("Code cache path is not a directory", _path);
}

// For the cache "/cache", "b" and "x.so" give "/cache/b/x.so". The disk is not touched, so the
// file need not exist.
std::string CodeCache::pathFor(std::string const& bundleDir, std::string const& fileName) const
{
    checkComponent(bundleDir);
    checkComponent(fileName);
    Poco::Path p(_path);
    p.pushDirectory(bundleDir);
    p.setFileName(fileName);
    return p.toString();
}

std::string CodeCache::install(std::string const& bundleDir, std::string const& fileName,
                               std::istream& content)
{
    std::string target = pathFor(bundleDir, fileName);
    writeReplacing(target, content);
    return target;
}

bool CodeCache::isCurrent(std::string const& bundleDir, std::string const& fileName, Poco::UInt64 size,
                          Poco::UInt32 crc) const
{
    std::string target = pathFor(bundleDir, fileName);
    Poco::File file(target);
    // The size test is cheap and comes first, so the content is read only when the sizes agree.
    if (!file.exists() || !file.isFile() || file.getSize() != size)
        return false;
    Poco::FileInputStream in(target, std::ios::binary);
    Poco::Checksum checksum(Poco::Checksum::TYPE_CRC32);
    std::vector<char> buffer(65536);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually hits the end of the file and sets the fail state yet still
        // delivers bytes, so gcount decides what is added.
        if (in.gcount() > 0)
            checksum.update(buffer.data(), static_cast<unsigned>(in.gcount()));
    }
    return checksum.checksum() == crc;
}

// Empties the cache recursively but keeps the directory itself, which the constructor has ensured
// for later installs.
void CodeCache::clear()
{
    std::vector<std::string> children;
    Poco::File(_path).list(children);
    for (auto const& child : children)
        Poco::File(Poco::Path(_path, child)).remove(true);
}

} // namespace OSP
} // namespace Poco
