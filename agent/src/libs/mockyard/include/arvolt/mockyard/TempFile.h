#pragma once

#include <string>

namespace arvolt {
namespace testHelper {

// A file with the given content from construction to destruction.
class TempFile
{
public:
    // The file stream's exception when the file cannot be written.
    TempFile(std::string const& path, std::string const& content);
    ~TempFile();
    TempFile(TempFile const&) = delete;
    TempFile& operator=(TempFile const&) = delete;

    std::string getPath() const;
    bool exists() const;

private:
    std::string path_;
};

} // namespace testHelper
} // namespace arvolt
