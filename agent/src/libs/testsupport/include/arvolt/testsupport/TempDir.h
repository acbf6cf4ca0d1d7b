#pragma once

#include <string>

namespace arvolt {
namespace testsupport {

// A fresh directory of the test's own, removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    // The directory itself, or a path below it.
    std::string path(std::string const& relative = std::string()) const;

    // Writes the bytes exactly as given below the directory, creating folders, and returns the path.
    std::string write(std::string const& relative, std::string const& bytes) const;

private:
    std::string root_;
};

} // namespace testsupport
} // namespace arvolt
