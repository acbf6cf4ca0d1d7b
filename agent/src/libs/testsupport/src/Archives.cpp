#include <arvolt/testsupport/Archives.h>

#include <arvolt/testsupport/Files.h>

#include <Poco/DateTime.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>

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

} // namespace testsupport
} // namespace arvolt
