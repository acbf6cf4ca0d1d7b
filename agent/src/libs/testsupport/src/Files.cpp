/*
 * Reads, writes and copies whole files in binary. Writing and copying first create the missing
 * directories above the target, while reading expects the file to be there.
 */
#include <arvolt/testsupport/Files.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Path.h>
#include <Poco/StreamCopier.h>

namespace arvolt {
namespace testsupport {

namespace {

void createParent(std::string const& path)
{
    Poco::Path const parent = Poco::Path(path).parent();
    // A bare name such as "a.txt" has an empty parent, which is no directory to create.
    if (!parent.toString().empty()) {
        Poco::File(parent).createDirectories();
    }
}

} // namespace

std::string readFile(std::string const& path)
{
    Poco::FileInputStream in(path, std::ios::binary);
    std::string content;
    Poco::StreamCopier::copyToString(in, content);
    return content;
}

void writeFile(std::string const& path, std::string const& bytes)
{
    createParent(path);
    Poco::FileOutputStream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void copyFile(std::string const& from, std::string const& to)
{
    createParent(to);
    Poco::File(from).copyTo(to);
}

} // namespace testsupport
} // namespace arvolt
