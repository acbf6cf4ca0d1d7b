#include <arvolt/testsupport/TempDir.h>

#include <arvolt/testsupport/Files.h>

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

namespace arvolt {
namespace testsupport {

TempDir::TempDir() : root_(Poco::TemporaryFile::tempName())
{
    Poco::File(root_).createDirectories();
}

TempDir::~TempDir()
{
    try {
        Poco::File(root_).remove(true);
    } catch (...) {
    }
}

std::string TempDir::path(std::string const& relative) const
{
    return relative.empty() ? root_ : root_ + "/" + relative;
}

std::string TempDir::write(std::string const& relative, std::string const& bytes) const
{
    std::string const target = path(relative);
    writeFile(target, bytes);
    return target;
}

} // namespace testsupport
} // namespace arvolt
