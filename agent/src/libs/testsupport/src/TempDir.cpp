#include <arvolt/testsupport/TempDir.h>

#include <arvolt/testsupport/Files.h>

#include <Poco/File.h>
#include <Poco/Path.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace arvolt {
namespace testsupport {

namespace {

// mkdtemp reserves the name; a name only computed (process id and counter) may already be taken by a
// file another process left behind.
std::string makeOwnDirectory()
{
    std::string const pattern = Poco::Path::temp() + "arvolt-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    return name.data();
}

} // namespace

TempDir::TempDir() : root_(makeOwnDirectory()) {}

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
