/*
 * Keeps configuration text in a file that is replaced as a whole. The path is checked and stored
 * first; each write then fills a temporary file next to the target and renames it over the target.
 * A path must therefore have been accepted before the first write.
 */
#include "ConfigStore.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arvolt {

namespace {

// A bare file name has no parent part and gives ".", while "/etc/a.xml" gives "/etc/".
std::string directoryOf(std::string const& path)
{
    Poco::Path const file(path);
    std::string directory = file.parent().toString();
    return directory.empty() ? "." : directory;
}

// Repeats until everything is out, because write may take only part of the text or be interrupted
// by a signal. Empty text succeeds without a call.
bool writeAll(int fd, std::string const& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t const n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

IConfigStore::~IConfigStore() = default;

FileConfigStore::FileConfigStore() = default;

FileConfigStore::~FileConfigStore() = default;

void FileConfigStore::setFilePath(std::string const& path)
{
    if (path.empty()) {
        throw Poco::FileException("Cannot open file", "empty path");
    }
    // Write access to the file alone is not enough, since write creates a file in this directory
    // and renames it there.
    if (::access(directoryOf(path).c_str(), W_OK | X_OK) != 0) {
        throw Poco::FileAccessDeniedException("Cannot write into the directory of", path);
    }
    // A missing file is made, private; an existing one keeps its content.
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw Poco::OpenFileException(path, std::strerror(errno));
    }
    ::close(fd);
    // Set last, so a rejected path leaves the earlier one in force.
    path_ = path;
}

void FileConfigStore::write(std::string const& text)
{
    // In the target's own directory, because rename replaces a file in one step only within one
    // file system. mkostemp overwrites the six X in place.
    std::string temp = path_ + ".XXXXXX";
    int const fd = ::mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        throw Poco::OpenFileException(temp, std::strerror(errno));
    }
    // The data is forced to disk before the rename, so the final name does not come to stand for
    // content that was not yet stored.
    bool const ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // Closed on its own line so that the descriptor is released even when an earlier step failed.
    bool const closed = ::close(fd) == 0;
    if (!ok || !closed || ::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw std::runtime_error("Write was not successful.");
    }
}

} // namespace arvolt
