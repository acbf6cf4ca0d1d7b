#pragma once

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <fstream>
#include <string>

namespace arvolt {
namespace testing {

// A fresh directory that is removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir() : path_(Poco::TemporaryFile::tempName()) { Poco::File(path_).createDirectories(); }
    ~TempDir()
    {
        try {
            Poco::File(path_).remove(true);
        } catch (...) {
        }
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string const& path() const { return path_; }
    std::string file(std::string const& name) const { return Poco::Path(path_, name).toString(); }

    // Writes the bytes exactly as given and returns the file's path.
    std::string write(std::string const& name, std::string const& bytes) const
    {
        std::string const target = file(name);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << bytes;
        return target;
    }

private:
    std::string path_;
};

inline std::string readFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testing
} // namespace arvolt
