#include <arvolt/testsupport/Archives.h>

#include <arvolt/testsupport/Files.h>

#include <Poco/Checksum.h>
#include <Poco/DateTime.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>

#include <cstdint>
#include <sstream>

namespace arvolt {
namespace testsupport {

std::string archiveBytes(std::map<std::string, std::string> const& entries)
{
    std::ostringstream out;
    Poco::Zip::Compress zip(out, true);
    for (auto const& entry : entries) {
        std::istringstream in(entry.second);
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
        for (auto pos = bytes.find(rename.first); pos != std::string::npos;
             pos = bytes.find(rename.first, pos)) {
            bytes.replace(pos, rename.first.size(), rename.second);
        }
    }
    return bytes;
}

std::string storedArchive(std::vector<std::pair<std::string, std::string>> const& entries)
{
    auto le = [](std::string& out, std::uint32_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i) {
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    std::string body;
    std::string directory;
    for (auto const& entry : entries) {
        Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
        crc.update(entry.second);
        auto const offset = static_cast<std::uint32_t>(body.size());
        auto const size = static_cast<std::uint32_t>(entry.second.size());
        auto const nameLength = static_cast<std::uint32_t>(entry.first.size());
        le(body, 0x04034b50, 4);
        le(body, 20, 2);
        le(body, 0, 2);
        le(body, 0, 2);
        le(body, 0, 4);
        le(body, crc.checksum(), 4);
        le(body, size, 4);
        le(body, size, 4);
        le(body, nameLength, 2);
        le(body, 0, 2);
        body += entry.first + entry.second;
        le(directory, 0x02014b50, 4);
        le(directory, 20, 2);
        le(directory, 20, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 4);
        le(directory, crc.checksum(), 4);
        le(directory, size, 4);
        le(directory, size, 4);
        le(directory, nameLength, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 4);
        le(directory, offset, 4);
        directory += entry.first;
    }
    std::string end;
    le(end, 0x06054b50, 4);
    le(end, 0, 2);
    le(end, 0, 2);
    le(end, static_cast<std::uint32_t>(entries.size()), 2);
    le(end, static_cast<std::uint32_t>(entries.size()), 2);
    le(end, static_cast<std::uint32_t>(directory.size()), 4);
    le(end, static_cast<std::uint32_t>(body.size()), 4);
    le(end, 0, 2);
    return body + directory + end;
}

} // namespace testsupport
} // namespace arvolt
