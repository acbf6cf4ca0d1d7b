#pragma once

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <map>
#include <string>

namespace osptest {

// Writes a zip archive holding exactly these entries (name -> bytes).
void writeArchive(std::string const& path, std::map<std::string, std::string> const& entries);
std::string archiveBytes(std::map<std::string, std::string> const& entries);
// An archive whose entry names are changed after packing, for names a zip writer refuses to write
// ("../x"); each placeholder must have the same length as its replacement.
std::string archiveWithRawNames(std::map<std::string, std::string> const& entries,
                                std::map<std::string, std::string> const& placeholderToName);
std::string readFile(std::string const& path);
void copyFile(std::string const& from, std::string const& to);

// A fresh directory removed again at the end of the test.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    std::string path(std::string const& relative = std::string()) const;

private:
    std::string _root;
};

} // namespace osptest
