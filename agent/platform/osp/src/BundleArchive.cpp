/*
 * Reads bundle archives from a file or from bytes in memory. Both factories run scan(), which
 * checks the layout and keeps the entry headers, so has(), info() and entries() answer without
 * touching the archive again. Content is inflated on demand: read() goes through withEntry(),
 * which opens a fresh stream and limits the output to the size in the entry's header.
 */
#include "Poco/OSP/BundleArchive.h"

#include "Poco/OSP/OSPException.h"
#include "ZipLayout.h"

#include <Poco/File.h>
#include <Poco/MemoryStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/StringTokenizer.h>
#include <Poco/Zip/ZipStream.h>

#include <fstream>
#include <istream>
#include <streambuf>

namespace Poco {
namespace OSP {

namespace {

// A memory stream that keeps the bytes it reads alive.
class SharedBytesStream : public Poco::MemoryInputStream
{
public:
    // The base is initialised before the member, so bytes is still filled when its pointer and
    // size are taken, and is moved only afterwards.
    explicit SharedBytesStream(std::shared_ptr<std::string const> bytes)
        : Poco::MemoryInputStream(bytes->data(), bytes->size()), _bytes(std::move(bytes))
    {
    }

private:
    std::shared_ptr<std::string const> _bytes;
};

} // namespace

BundleArchive BundleArchive::fromFile(std::string const& path)
{
    Poco::File file(path);
    if (!file.exists() || !file.isFile())
        throw BundleLoadException("Bundle archive not found", path);
    if (!file.canRead())
        throw BundleLoadException("Bundle archive not readable", path);
    BundleArchive archive;
    archive._path = path;
    archive.scan();
    return archive;
}

BundleArchive BundleArchive::fromBytes(std::string bytes)
{
    BundleArchive archive;
    // Shared ownership lets a stream made by open() outlive this object without copying the bytes.
    archive._bytes = std::make_shared<std::string const>(std::move(bytes));
    archive.scan();
    return archive;
}

// Both slashes count as separators on every platform. Only a whole part equal to ".." is refused:
// "a/../b" and "a\..\b" fail, "a..b" passes.
bool BundleArchive::isSafeEntryName(std::string const& entry)
{
    if (entry.empty() || entry[0] == '/' || entry[0] == '\\')
        return false;
    Poco::StringTokenizer parts(entry, "/\\");
    for (auto const& part : parts) {
        if (part == "..")
            return false;
    }
    return true;
}

std::unique_ptr<std::istream> BundleArchive::open() const
{
    if (_bytes)
        return std::make_unique<SharedBytesStream>(_bytes);
    auto in = std::make_unique<std::ifstream>(_path, std::ios::binary);
    if (!*in)
        throw BundleLoadException("Cannot open bundle archive", _path);
    return in;
}

void BundleArchive::scan()
{
    std::string const what = _bytes ? std::string("<stream>") : _path;
    try {
        auto in = open();
        std::string const problem = zipLayoutProblem(*in);
        if (!problem.empty())
            throw BundleLoadException("Not a bundle archive: " + what, problem);
        // The layout check has moved the stream and may have left it at its end or failed, and a
        // failed stream would refuse the seek.
        in->clear();
        in->seekg(0, std::ios::beg);
        Poco::Zip::ZipArchive zip(*in);
        _headers.clear();
        for (auto it = zip.headerBegin(); it != zip.headerEnd(); ++it)
            _headers.emplace(it->first, it->second);
    } catch (BundleLoadException&) {
        // Without this clause the Poco handler below would catch the layout error and wrap it a
        // second time.
        throw;
    } catch (Poco::Exception& exc) {
        throw BundleLoadException("Not a bundle archive: " + what, exc);
    } catch (std::exception& exc) {
        throw BundleLoadException("Not a bundle archive: " + what, exc.what());
    }
    if (_headers.empty())
        throw BundleLoadException("Not a bundle archive", what);
    // One unsafe name rejects the whole archive, so the headers of an archive that was accepted
    // hold no such names.
    for (auto const& entry : _headers) {
        if (!isSafeEntryName(entry.first))
            throw BundleLoadException("Archive entry outside the bundle", entry.first);
    }
}

bool BundleArchive::has(std::string const& entry) const
{
    // Directory entries have headers too but do not count as content.
    auto it = _headers.find(entry);
    return it != _headers.end() && it->second.isFile();
}

// On false, crc and size keep the values the caller gave them.
bool BundleArchive::info(std::string const& entry, Poco::UInt32& crc, Poco::UInt64& size) const
{
    auto it = _headers.find(entry);
    if (it == _headers.end() || !it->second.isFile())
        return false;
    crc = it->second.getCRC();
    size = it->second.getUncompressedSize();
    return true;
}

namespace {

// Hands on what an entry inflates to and stops at the size its header gives, so an entry that
// claims little and yields much costs no more than its claim.
class BoundedInflate : public std::streambuf
{
public:
    BoundedInflate(std::istream& source, Poco::UInt64 limit, std::string const& entry)
        : _source(source), _left(limit), _entry(entry)
    {
    }

    bool overran() const { return _overran; }

protected:
    int_type underflow() override
    {
        _source.read(_buffer, sizeof(_buffer));
        std::streamsize const got = _source.gcount();
        if (got <= 0)
            return traits_type::eof();
        // Compared before the subtraction because _left is unsigned and would wrap. With a limit
        // of 20000, a first chunk of 16384 leaves 3616; a next chunk of 3616 is handed on, one of
        // 3617 throws before any of its bytes are visible.
        if (static_cast<Poco::UInt64>(got) > _left) {
            _overran = true;
            throw BundleLoadException("Archive entry inflates past its recorded size", _entry);
        }
        _left -= static_cast<Poco::UInt64>(got);
        setg(_buffer, _buffer, _buffer + got);
        // The conversion keeps a byte of 0xFF from being taken for the end of the stream.
        return traits_type::to_int_type(_buffer[0]);
    }

private:
    std::istream& _source;
    Poco::UInt64 _left;
    std::string _entry;
    bool _overran = false;
    char _buffer[16384];
};

} // namespace

// Holds the whole entry in memory; large entries are better streamed through withEntry(). A
// missing entry throws Poco::NotFoundException.
std::string BundleArchive::read(std::string const& entry) const
{
    std::string content;
    withEntry(entry, [&content](std::istream& in) { Poco::StreamCopier::copyToString(in, content); });
    return content;
}

// The stream passed to use is valid only during the call, as it refers to locals of this method.
void BundleArchive::withEntry(std::string const& entry, std::function<void(std::istream&)> const& use) const
{
    auto it = _headers.find(entry);
    if (it == _headers.end() || !it->second.isFile())
        throw Poco::NotFoundException("No such entry in bundle archive", entry);
    // Inflating stops one byte past the size the header gives: the layout check bounds that size by
    // the entry's bytes, and no entry may yield more than it.
    Poco::UInt64 const limit = it->second.getUncompressedSize();
    auto in = open();
    // The last argument makes the zip stream seek to the entry's own position first.
    Poco::Zip::ZipInputStream zipIn(*in, it->second, true);
    BoundedInflate bounded(zipIn, limit, entry);
    std::istream boundedIn(&bounded);
    // With badbit set the stream rethrows what the bound threw instead of only marking itself bad.
    boundedIn.exceptions(std::ios::badbit);
    use(boundedIn);
    // Catches the case where use swallowed the exception and returned as if the content were
    // complete.
    if (bounded.overran())
        throw BundleLoadException("Archive entry inflates past its recorded size", entry);
}

// Directory entries are listed as well, although has() is false for them.
std::vector<std::string> BundleArchive::entries() const
{
    std::vector<std::string> names;
    for (auto const& entry : _headers)
        names.push_back(entry.first);
    return names;
}

} // namespace OSP
} // namespace Poco
