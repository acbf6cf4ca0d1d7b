/*
 * Keeps a file on disk for the lifetime of an object.
 */
#include <arvolt/mockyard/TempFile.h>
#include <arvolt/mockyard/TestHelper.h>

namespace arvolt {
namespace testHelper {

TempFile::TempFile(std::string const& path, std::string const& content) : path_(path)
{
    createFile(path_, content);
}

TempFile::~TempFile()
{
    try {
        // An exception leaving a destructor would end the program, so a failed deletion is
        // ignored.
        deleteFile(path_);
    } catch (...) {
    }
}

std::string TempFile::getPath() const
{
    return path_;
}

bool TempFile::exists() const
{
    return fileExists(path_);
}

} // namespace testHelper
} // namespace arvolt
