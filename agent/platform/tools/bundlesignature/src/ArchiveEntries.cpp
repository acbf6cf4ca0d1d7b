/*
 * Reads zip archives on two levels. centralDirectoryNames walks the raw bytes and reports names
 * just as recorded, while the other functions go through BundleArchive and turn its Poco
 * exceptions into SignatureError. verifyArchive takes the raw walk first and opens the archive
 * only afterwards.
 */
#include <bundlesignature/BundleSignature.h>

#include <Poco/Exception.h>

#include <cstdint>

namespace bundlesignature {

namespace {

// Reads a little-endian number of up to four bytes: 50 4B 01 02 gives 0x02014b50. The bounds check
// matters because the offsets come from the archive itself.
std::uint32_t le(std::string const& bytes, std::size_t at, unsigned width)
{
    if (at + width > bytes.size()) {
        throw SignatureError("the archive's directory is cut short");
    }
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the
        // higher bits.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

} // namespace

std::vector<std::string> centralDirectoryNames(std::string const& archive)
{
    // The end record is the last 22 bytes plus at most a 65535-byte comment.
    std::size_t const minimum = 22;
    if (archive.size() < minimum) {
        throw SignatureError("the payload is no archive");
    }
    std::size_t end = std::string::npos;
    // An archive of 100000 bytes is searched down to offset 34443, one of up to 65557 bytes down
    // to 0.
    std::size_t const lowest = archive.size() > minimum + 65535 ? archive.size() - minimum - 65535 : 0;
    // Searches from the back. The decrement comes after the comparison, so the first offset tested
    // is size - 22, the last is lowest itself, and the unsigned counter does not wrap at 0.
    for (std::size_t at = archive.size() - minimum + 1; at-- > lowest;) {
        if (le(archive, at, 4) == 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) {
        throw SignatureError("the payload is no archive");
    }
    std::uint32_t const count = le(archive, end + 10, 2);
    std::size_t at = le(archive, end + 16, 4);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (le(archive, at, 4) != 0x02014b50) {
            throw SignatureError("the archive's directory is damaged");
        }
        std::size_t const nameLength = le(archive, at + 28, 2);
        std::size_t const extraLength = le(archive, at + 30, 2);
        std::size_t const commentLength = le(archive, at + 32, 2);
        // substr() would silently shorten a name that runs past the end, so this is checked first.
        if (at + 46 + nameLength > archive.size()) {
            throw SignatureError("the archive's directory is cut short");
        }
        names.push_back(archive.substr(at + 46, nameLength));
        // The 46 fixed bytes are followed by name, extra field and comment; a 20-byte name alone
        // moves on by 66. An offset beyond the end is caught by le() in the next round.
        at += 46 + nameLength + extraLength + commentLength;
    }
    return names;
}

Poco::OSP::BundleArchive openArchive(std::string const& archive)
{
    try {
        return Poco::OSP::BundleArchive::fromBytes(archive);
    } catch (Poco::Exception const& e) {
        throw SignatureError("the archive cannot be read: " + e.displayText());
    }
}

std::string readEntry(Poco::OSP::BundleArchive const& archive, std::string const& name)
{
    // An unknown name would look like a directory here, so verifyArchive makes sure that an entry
    // exists before reading it.
    if (!archive.has(name)) {
        return std::string(); // a directory entry
    }
    try {
        return archive.read(name);
    } catch (Poco::Exception const& e) {
        throw SignatureError("the archive cannot be read: " + e.displayText());
    }
}

std::map<std::string, std::string> readEntries(std::string const& archive)
{
    Poco::OSP::BundleArchive const zip = openArchive(archive);
    std::map<std::string, std::string> entries;
    for (auto const& name : zip.entries()) {
        if (zip.has(name)) {
            entries[name] = readEntry(zip, name);
        }
    }
    return entries;
}

} // namespace bundlesignature
