/*
 * Checks a zip archive from its end to its start: the end record is searched in the tail, a ZIP64
 * record may replace its values, the central directory is read into a list of entries, and the
 * entries sorted by offset must then cover the bytes from 0 to the directory. The first broken
 * rule is returned as text. Sizes and offsets are compared with the real length before they are
 * used to read or allocate, so the order of the checks matters.
 */
#include "ZipLayout.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Poco {
namespace OSP {

namespace {

constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t centralHeaderSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint64_t localHeaderSize = 30;
constexpr std::uint64_t centralHeaderSize = 46;
constexpr std::uint64_t endSize = 22;
constexpr std::uint64_t zip64EndSize = 56;
constexpr std::uint64_t zip64LocatorSize = 20;
constexpr std::uint64_t largestDataDescriptor = 24;
// Deflate cannot expand data by more than about 1032 to 1.
constexpr std::uint64_t largestDeflateRatio = 1032;

struct Layout
{
    std::istream& in;
    std::uint64_t length;

    // Reads `size` bytes at `offset`; false when they are not all inside the archive.
    bool read(std::uint64_t offset, std::uint64_t size, std::string& bytes)
    {
        // Written as a subtraction because offset + size could wrap around 64 bits; the first test
        // keeps length - offset from going below zero.
        if (offset > length || size > length - offset)
            return false;
        bytes.assign(static_cast<std::size_t>(size), '\0');
        // An earlier read may have left failbit set, which would make the seek and this read fail.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        in.read(&bytes[0], static_cast<std::streamsize>(size));
        return in.gcount() == static_cast<std::streamsize>(size);
    }
};

// Assembles a little-endian number from its highest byte down: the bytes 34 12 give 0x12, then
// 0x12 << 8 | 0x34 = 0x1234. The caller must make sure that pos + width lies inside bytes.
std::uint64_t little(std::string const& bytes, std::size_t pos, unsigned width)
{
    std::uint64_t value = 0;
    for (unsigned i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[pos + i]);
    return value;
}

struct Entry
{
    std::uint64_t localOffset;
    std::uint64_t compressed;
    std::uint64_t uncompressed;
    unsigned method;
    unsigned flags;
};

// The 64-bit values of an entry's ZIP64 extra field, for each of its 32-bit fields that is all ones.
bool applyZip64Extra(std::string const& extra, Entry& entry, bool uncompressedWide, bool compressedWide,
                     bool offsetWide)
{
    std::size_t pos = 0;
    // The extra field is a chain of blocks, each with a 2-byte id, a 2-byte size and its data; id
    // 1 is ZIP64.
    while (pos + 4 <= extra.size()) {
        auto const id = little(extra, pos, 2);
        auto const size = little(extra, pos + 2, 2);
        if (pos + 4 + size > extra.size())
            return false;
        if (id == 1) {
            std::size_t field = pos + 4;
            // The 64-bit values are stored in this fixed order and only for fields that are all
            // ones, so when just the offset is wide it is the first 8 bytes of the block.
            for (auto const& wide : {std::make_pair(uncompressedWide, &entry.uncompressed),
                                     std::make_pair(compressedWide, &entry.compressed),
                                     std::make_pair(offsetWide, &entry.localOffset)}) {
                if (!wide.first)
                    continue;
                if (field + 8 > pos + 4 + size)
                    return false;
                *wide.second = little(extra, field, 8);
                field += 8;
            }
            return true;
        }
        pos += 4 + size;
    }
    return !(uncompressedWide || compressedWide || offsetWide);
}

} // namespace

std::string zipLayoutProblem(std::istream& in)
{
    in.clear();
    in.seekg(0, std::ios::end);
    std::streamoff const end = in.tellg();
    if (end < 0)
        return "cannot tell its length";
    Layout layout{in, static_cast<std::uint64_t>(end)};
    std::uint64_t const length = layout.length;
    if (length < endSize)
        return "too short for a zip archive";

    // The end record sits in the last 22 bytes plus a comment of at most 65535 bytes.
    std::uint64_t const tailSize = std::min<std::uint64_t>(length, endSize + 0xffff);
    std::string tail;
    if (!layout.read(length - tailSize, tailSize, tail))
        return "cannot read its end";
    std::uint64_t endPos = length;
    // Goes backward from the last place where 22 bytes still fit. The comment length must reach
    // exactly to the end, so a signature that merely occurs inside a comment is normally passed
    // over.
    for (std::size_t pos = tail.size() - endSize + 1; pos-- > 0;) {
        if (little(tail, pos, 4) == endSignature &&
            pos + endSize + little(tail, pos + 20, 2) == tail.size()) {
            endPos = length - tailSize + pos;
            break;
        }
    }
    if (endPos == length)
        return "no end of central directory record";
    std::string record = tail.substr(static_cast<std::size_t>(endPos - (length - tailSize)), endSize);
    std::uint64_t entries = little(record, 10, 2);
    std::uint64_t directorySize = little(record, 12, 4);
    std::uint64_t directoryOffset = little(record, 16, 4);
    std::uint64_t directoryEnd = endPos;

    std::string locator;
    if (endPos >= zip64LocatorSize && layout.read(endPos - zip64LocatorSize, zip64LocatorSize, locator) &&
        little(locator, 0, 4) == zip64LocatorSignature) {
        std::uint64_t const locatorPos = endPos - zip64LocatorSize;
        std::uint64_t const zip64Pos = little(locator, 8, 8);
        std::string zip64;
        // zip64Pos comes from the archive: the first test keeps the subtraction in the second from
        // wrapping. A plain 56-byte record right before the locator has to state a size of 56 - 12
        // = 44 below.
        if (zip64Pos > locatorPos || locatorPos - zip64Pos < zip64EndSize ||
            !layout.read(zip64Pos, zip64EndSize, zip64) || little(zip64, 0, 4) != zip64EndSignature)
            return "ZIP64 end record outside the archive";
        // The record's own size field counts what follows it: it must end where the locator begins.
        if (little(zip64, 4, 8) != locatorPos - zip64Pos - 12)
            return "ZIP64 end record claims a size the archive does not hold";
        entries = little(zip64, 32, 8);
        directorySize = little(zip64, 40, 8);
        directoryOffset = little(zip64, 48, 8);
        directoryEnd = zip64Pos;
    }
    if (directoryOffset > directoryEnd || directorySize != directoryEnd - directoryOffset)
        return "central directory outside the archive";
    // Divides rather than multiplies, so a huge count cannot overflow: a directory of 100 bytes
    // holds at most 100 / 46 = 2 entries.
    if (entries > directorySize / centralHeaderSize)
        return "more entries claimed than the central directory holds";

    std::string directory;
    if (!layout.read(directoryOffset, directorySize, directory))
        return "cannot read the central directory";
    std::vector<Entry> found;
    std::size_t pos = 0;
    while (pos < directory.size()) {
        if (directory.size() - pos < centralHeaderSize || little(directory, pos, 4) != centralHeaderSignature)
            return "broken central directory entry";
        // The initialisers follow the order of Entry's fields, not that of the record, so both
        // must change together.
        Entry entry{little(directory, pos + 42, 4), little(directory, pos + 20, 4),
                    little(directory, pos + 24, 4), static_cast<unsigned>(little(directory, pos + 10, 2)),
                    static_cast<unsigned>(little(directory, pos + 8, 2))};
        std::size_t const nameSize = little(directory, pos + 28, 2);
        std::size_t const extraSize = little(directory, pos + 30, 2);
        std::size_t const commentSize = little(directory, pos + 32, 2);
        // Each of the three lengths is at most 65535, so the sum cannot overflow, and next moves
        // at least 46 bytes on, which ends the loop.
        std::size_t const next = pos + centralHeaderSize + nameSize + extraSize + commentSize;
        if (next > directory.size())
            return "central directory entry longer than the directory";
        if (!applyZip64Extra(directory.substr(pos + centralHeaderSize + nameSize, extraSize), entry,
                             entry.uncompressed == 0xffffffff, entry.compressed == 0xffffffff,
                             entry.localOffset == 0xffffffff))
            return "broken ZIP64 entry sizes";
        found.push_back(entry);
        pos = next;
    }
    if (found.size() != entries)
        return "central directory holds another number of entries than claimed";

    // Local headers with their data must tile the bytes before the directory, as the reader walks them.
    std::sort(found.begin(), found.end(),
              [](Entry const& a, Entry const& b) { return a.localOffset < b.localOffset; });
    std::uint64_t expected = 0;
    std::uint64_t allowedGap = 0; // a data descriptor may follow the data of an entry that has one
    for (Entry const& entry : found) {
        // The first test refuses overlap and keeps the subtraction from wrapping. The first entry
        // must start at 0, and a later one may start up to 24 bytes late only if the entry before
        // it has a data descriptor.
        if (entry.localOffset < expected || entry.localOffset - expected > allowedGap)
            return "entries do not follow each other";
        std::string local;
        if (!layout.read(entry.localOffset, localHeaderSize, local) ||
            little(local, 0, 4) != localHeaderSignature)
            return "entry without its local header";
        // With this flag the sizes may follow the data, so those in the local header are not
        // compared.
        bool const descriptor = (entry.flags & 0x8) != 0;
        for (auto const& sizes : {std::make_pair(little(local, 18, 4), entry.compressed),
                                  std::make_pair(little(local, 22, 4), entry.uncompressed)}) {
            if (!descriptor && sizes.first != 0xffffffff && sizes.first != sizes.second)
                return "local header and central directory disagree on an entry's size";
        }
        std::uint64_t const dataPos =
            entry.localOffset + localHeaderSize + little(local, 26, 2) + little(local, 28, 2);
        if (dataPos > directoryOffset || entry.compressed > directoryOffset - dataPos)
            return "entry data outside the archive";
        // Stored data must be as long as its bytes. Otherwise the ratio bounds it: 5 compressed
        // bytes allow a quotient of 5 + 1 = 6, so up to 7 * 1032 - 1 = 7223 bytes pass.
        bool const fits = entry.method == 0
                              ? entry.uncompressed == entry.compressed
                              : entry.uncompressed / largestDeflateRatio <= entry.compressed + 1;
        if (!fits)
            return "entry claims more data than its bytes can hold";
        expected = dataPos + entry.compressed;
        allowedGap = descriptor ? largestDataDescriptor : 0;
    }
    // The directory is held to the same rule as an entry; without entries it must start at 0.
    if (directoryOffset < expected || directoryOffset - expected > allowedGap)
        return "bytes between the entries and the central directory";
    return std::string();
}

} // namespace OSP
} // namespace Poco
