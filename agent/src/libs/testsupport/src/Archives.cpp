/*
 * Builds zip archives in memory for tests, ordinary ones with Poco's compressor and unusual ones
 * record by record. The hand-built path turns contents into RawEntry values and lets rawArchive()
 * write them, which allows repeated names, a chosen order and a recorded size that differs from
 * the real one. Two functions instead start from an ordinary archive and alter its bytes, by
 * replacing names or inserting zip64 records. All numbers in the records go through le() and come
 * back through littleAt().
 */
#include <arvolt/testsupport/Archives.h>

#include <arvolt/testsupport/Files.h>

#include <Poco/Checksum.h>
#include <Poco/DateTime.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>

#include <zlib.h>

#include <cstdint>
#include <sstream>

namespace arvolt {
namespace testsupport {

std::string archiveBytes(std::map<std::string, std::string> const& entries)
{
    std::ostringstream out;
    // The flag says the stream can seek, so Poco goes back to fill in checksum and sizes in the
    // local headers.
    Poco::Zip::Compress zip(out, true);
    for (auto const& entry : entries) {
        std::istringstream in(entry.second);
        // The fixed date keeps the clock out of the bytes, and the Unix style makes "/" the
        // separator on every platform.
        zip.addFile(in, Poco::DateTime(2000, 1, 1), Poco::Path(entry.first, Poco::Path::PATH_UNIX));
    }
    zip.close();
    return out.str();
}

void writeArchive(std::string const& path, std::map<std::string, std::string> const& entries)
{
    writeFile(path, archiveBytes(entries));
}

std::string archiveWithRawNames(std::map<std::string, std::string> const& entries,
                                std::map<std::string, std::string> const& placeholderToName)
{
    std::string bytes = archiveBytes(entries);
    for (auto const& rename : placeholderToName) {
        // A name stands in the local header and again in the directory, so all occurrences are
        // replaced, including any in entry data. The new name must be as long as its placeholder,
        // because the recorded lengths and offsets are not adjusted.
        for (auto pos = bytes.find(rename.first); pos != std::string::npos;
             pos = bytes.find(rename.first, pos)) {
            bytes.replace(pos, rename.first.size(), rename.second);
        }
    }
    return bytes;
}

namespace {

// Appends the low byte first, as zip wants: 0x04034b50 in 4 bytes becomes 50 4b 03 04. Bits above
// the width are dropped.
void le(std::string& out, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The data goes into the archive as it is, while the size is what the headers claim for it
// unpacked. Nothing ties the two together, which lets an entry misstate its size.
struct RawEntry
{
    std::string name;
    unsigned method; // 0 stored, 8 deflated
    std::string data;
    std::uint32_t crc;
    std::uint32_t size;
};

RawEntry storedEntry(std::pair<std::string, std::string> const& entry)
{
    Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
    crc.update(entry.second);
    return {entry.first, 0, entry.second, crc.checksum(), static_cast<std::uint32_t>(entry.second.size())};
}

// The entries byte by byte, in the given order, repeats allowed.
std::string rawArchive(std::vector<RawEntry> const& entries)
{
    std::string body;
    std::string directory;
    for (auto const& entry : entries) {
        // Taken before the local header is appended, so it points at that header. An entry "a.txt"
        // with 5 stored bytes takes 30 + 5 + 5 = 40 bytes, so a second entry starts at 40.
        auto const offset = static_cast<std::uint32_t>(body.size());
        auto const compressed = static_cast<std::uint32_t>(entry.data.size());
        auto const nameLength = static_cast<std::uint32_t>(entry.name.size());
        le(body, 0x04034b50, 4);
        le(body, 20, 2);
        le(body, 0, 2);
        le(body, entry.method, 2);
        le(body, 0, 4);
        le(body, entry.crc, 4);
        le(body, compressed, 4);
        le(body, entry.size, 4);
        le(body, nameLength, 2);
        le(body, 0, 2);
        body += entry.name + entry.data;
        // The directory record repeats the method, checksum and sizes of the local header and adds
        // the offset. It is collected apart because the directory has to follow all the entries.
        le(directory, 0x02014b50, 4);
        le(directory, 20, 2);
        le(directory, 20, 2);
        le(directory, 0, 2);
        le(directory, entry.method, 2);
        le(directory, 0, 4);
        le(directory, entry.crc, 4);
        le(directory, compressed, 4);
        le(directory, entry.size, 4);
        le(directory, nameLength, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 4);
        le(directory, offset, 4);
        directory += entry.name;
    }
    std::string end;
    // The end record is 22 bytes long without a comment. The entry count appears twice, for this
    // disk and in total, and the directory starts where the body ends.
    le(end, 0x06054b50, 4);
    le(end, 0, 2);
    le(end, 0, 2);
    le(end, entries.size(), 2);
    le(end, entries.size(), 2);
    le(end, directory.size(), 4);
    le(end, body.size(), 4);
    le(end, 0, 2);
    return body + directory + end;
}

std::uint32_t littleAt(std::string const& bytes, std::size_t pos, unsigned width)
{
    std::uint32_t value = 0;
    for (unsigned i = width; i-- > 0;) {
        // Goes from the highest byte down: 50 4b gives 0x4b, then 0x4b50. The cast to unsigned
        // char keeps bytes from 0x80 up from being sign-extended.
        value = (value << 8) | static_cast<unsigned char>(bytes[pos + i]);
    }
    return value;
}

} // namespace

std::string storedArchive(std::vector<std::pair<std::string, std::string>> const& entries)
{
    std::vector<RawEntry> raw;
    for (auto const& entry : entries) {
        raw.push_back(storedEntry(entry));
    }
    return rawArchive(raw);
}

std::string zip64ClaimingArchive(std::uint64_t claimed)
{
    std::string const good = archiveBytes({{"a.txt", "alpha"}});
    // The archive has no comment, so its last 22 bytes are the end record, and the directory's
    // offset stands 16 bytes into that.
    std::size_t const endPos = good.size() - 22;
    std::uint32_t const directoryPos = littleAt(good, endPos + 16, 4);
    std::string record;
    le(record, 0x06064b50, 4);
    // This field gives the length of the rest of the record, which is really 44 bytes here; any
    // other claim is untrue.
    le(record, claimed, 8);
    le(record, 45, 2);
    le(record, 45, 2);
    le(record, 0, 4);
    le(record, 0, 4);
    le(record, 1, 8);
    le(record, 1, 8);
    le(record, endPos - directoryPos, 8);
    le(record, directoryPos, 8);
    std::string locator;
    le(locator, 0x07064b50, 4);
    le(locator, 0, 4);
    le(locator, endPos, 8);
    le(locator, 1, 4);
    // The record goes in where the end record stood, which is the position the locator names. The
    // directory and entries before it do not move, so their offsets still hold.
    return good.substr(0, endPos) + record + locator + good.substr(endPos);
}

std::string deflateBombArchive(std::vector<std::pair<std::string, std::string>> const& stored,
                               std::string const& bombName, unsigned inflatedMiB, std::uint64_t recordedSize)
{
    // One MiB of zeros deflated from a fresh state and ended by a full flush leaves the compressor
    // fresh again, so the same bytes repeated are a valid stream of as many MiB.
    uLong const mib = 1ul << 20;
    std::string const zeros(mib, '\0');
    z_stream stream{};
    // Negative window bits give a raw deflate stream without the zlib header and trailer, the form
    // a zip entry holds.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string segment(mib, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(mib);
    stream.next_out = reinterpret_cast<Bytef*>(&segment[0]);
    stream.avail_out = static_cast<uInt>(segment.size());
    deflate(&stream, Z_FULL_FLUSH);
    // Zeros shrink greatly, so one call fits the whole segment in the buffer, and this cuts off
    // the unused rest.
    segment.resize(segment.size() - stream.avail_out);
    deflateEnd(&stream);

    std::string data;
    data.reserve(segment.size() * inflatedMiB + 2);
    uLong const segmentCrc = crc32(0, reinterpret_cast<Bytef const*>(zeros.data()), static_cast<uInt>(mib));
    uLong crc = 0;
    for (unsigned i = 0; i < inflatedMiB; ++i) {
        data += segment;
        // The checksum of the unpacked data is put together from that of one MiB, so the full size
        // is never held in memory.
        crc = crc32_combine(crc, segmentCrc, static_cast<z_off_t>(mib));
    }
    data += std::string("\x03\x00", 2); // the final, empty block
    // Zero stands for the true size, so 3 MiB records 3145728; another value is recorded in its
    // place while data and checksum stay the same.
    std::uint64_t const size = recordedSize != 0 ? recordedSize : std::uint64_t(inflatedMiB) * mib;

    std::vector<RawEntry> raw;
    for (auto const& entry : stored) {
        raw.push_back(storedEntry(entry));
    }
    raw.push_back({bombName, 8, data, static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(size)});
    return rawArchive(raw);
}

} // namespace testsupport
} // namespace arvolt
