/*
 * Builds zip archives in memory or on disk for the tests, and gives them file helpers and a
 * temporary directory. Archives are packed by archiveBytes; the other two archive functions start
 * from its result and either patch the names or write it to a file.
 */
#include "TestArchive.h"

#include <Poco/DateTime.h>
#include <Poco/FileStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/Zip/Compress.h>

#include <sstream>

namespace osptest {

std::string archiveBytes(std::map<std::string, std::string> const& entries)
{
    std::ostringstream out;
    Poco::Zip::Compress zip(out, true);
    for (auto const& entry : entries) {
        std::istringstream in(entry.second);
        // The fixed date keeps the current time out of the archive.
        zip.addFile(in, Poco::DateTime(2000, 1, 1), Poco::Path(entry.first, Poco::Path::PATH_UNIX));
    }
    // Writes the central directory, so it must come before the bytes are taken.
    zip.close();
    return out.str();
}

std::string archiveWithRawNames(std::map<std::string, std::string> const& entries,
                                std::map<std::string, std::string> const& placeholderToName)
{
    std::string bytes = archiveBytes(entries);
    for (auto const& rename : placeholderToName) {
        // A zip stores a name in the entry's local header and again in the central directory, so
        // every occurrence is replaced. Equal lengths keep the stored name lengths and offsets
        // valid.
        for (auto pos = bytes.find(rename.first); pos != std::string::npos;
             pos = bytes.find(rename.first, pos))
            bytes.replace(pos, rename.first.size(), rename.second);
    }
    return bytes;
}

void writeArchive(std::string const& path, std::map<std::string, std::string> const& entries)
{
    Poco::File(Poco::Path(path).parent()).createDirectories();
    Poco::FileOutputStream out(path, std::ios::binary | std::ios::trunc);
    out << archiveBytes(entries);
}

std::string readFile(std::string const& path)
{
    Poco::FileInputStream in(path, std::ios::binary);
    std::string content;
    Poco::StreamCopier::copyToString(in, content);
    return content;
}

void copyFile(std::string const& from, std::string const& to)
{
    Poco::File(Poco::Path(to).parent()).createDirectories();
    Poco::File(from).copyTo(to);
}

// tempName only makes up a name; the directory is created in the body.
TempDir::TempDir() : _root(Poco::TemporaryFile::tempName())
{
    Poco::File(_root).createDirectories();
}

TempDir::~TempDir()
{
    try {
        // Removes the contents too. A failure is swallowed because an exception leaving a
        // destructor would end the program.
        Poco::File(_root).remove(true);
    } catch (...) {
    }
}

std::string TempDir::path(std::string const& relative) const
{
    return relative.empty() ? _root : _root + "/" + relative;
}

} // namespace osptest
