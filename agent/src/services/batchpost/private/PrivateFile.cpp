/*
 * Replaces a file in one step: the bytes go to a temporary file in the same directory, are flushed
 * and closed, and only then take over the name. A failure on the way removes the temporary file
 * and throws.
 */
#include "PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace batchpost {

namespace {

[[noreturn]] void fail(int error, std::string const& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

void replaceFile(std::string const& path, char const* data, std::size_t size)
{
    // mkostemp overwrites the six X in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(path.begin(), path.end());
    for (char c : std::string(".XXXXXX"))
        name.push_back(c);
    name.push_back('\0');
    // mkostemp creates the file exclusively with mode 0600.
    int const fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        fail(errno, "Cannot create a file beside '" + path + "'");
    std::string const temporary(name.data());
    auto const abandon = [&](std::string const& what) {
        // Saved first, because close and unlink may change errno.
        int const error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(error, what);
    };
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped.
    while (written < size) {
        ssize_t const n = ::write(fd, data + written, size - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon("Cannot write '" + temporary + "'");
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so the name does not come to stand for data still unwritten.
    if (::fsync(fd) != 0)
        abandon("Cannot write '" + temporary + "'");
    // The descriptor must not be closed again after a failed close, so abandon is not used here.
    if (::close(fd) != 0) {
        int const error = errno;
        ::unlink(temporary.c_str());
        fail(error, "Cannot write '" + temporary + "'");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int const error = errno;
        ::unlink(temporary.c_str());
        fail(error, "Cannot replace '" + path + "'");
    }
}

} // namespace batchpost
