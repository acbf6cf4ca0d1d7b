/*
 * Keeps a counter per device in a small file and advances it once for each session. The
 * constructor checks the device id and fixes the path; next then opens, checks and reads the file,
 * and stores the raised value through replaceFile before returning it. If storing fails, the
 * caller gets an exception and no id.
 */
#include "SessionOrderFile.h"

#include "PrivateFile.h"

#include <Poco/Path.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace batchpost {

namespace {

[[noreturn]] void refuse(std::string const& path, char const* reason)
{
    throw std::runtime_error("Session order file '" + path + "' refused: " + reason);
}

// Closes the descriptor on each way out of next, the throwing ones included.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

SessionOrderFile::SessionOrderFile(std::string const& directory, std::string const& deviceId)
{
    // Checked before the id becomes part of a file name.
    checkDeviceId(deviceId);
    path_ = Poco::Path(directory).makeDirectory().setFileName(deviceId + "_sessionOrderId.txt").toString();
}

void SessionOrderFile::checkDeviceId(std::string const& deviceId)
{
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    if (deviceId == "." || deviceId == ".." ||
        deviceId.find_first_of(std::string("/\0", 2)) != std::string::npos)
        throw std::invalid_argument(
            "DeviceId \"" + deviceId +
            "\" cannot name the session order file: it must not be \".\" or \"..\", nor hold \"/\" "
            "or a NUL character");
}

std::uint32_t SessionOrderFile::next() const
{
    std::uint32_t last = 0;
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a FIFO without a
    // writer from blocking the open.
    Descriptor file(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ELOOP)
            refuse(path_, "it is a symbolic link");
        if (errno != ENOENT)
            throw std::system_error(errno, std::generic_category(), "Cannot open '" + path_ + "'");
    } else {
        struct stat status
        {
        };
        // Asks the open descriptor, not the path, so the checks concern the very file that is read
        // below.
        if (::fstat(file.get(), &status) != 0)
            throw std::system_error(errno, std::generic_category(), "Cannot open '" + path_ + "'");
        if (!S_ISREG(status.st_mode))
            refuse(path_, "it is not a regular file");
        if (status.st_uid != ::geteuid())
            refuse(path_, "it is not owned by the agent's user");
        // Zeroed so that a short file still gives a number: on a little-endian host the single
        // byte 05 reads as 5.
        unsigned char bytes[sizeof last] = {};
        std::size_t got = 0;
        while (got < sizeof bytes) {
            ssize_t const n = ::read(file.get(), bytes + got, sizeof bytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::system_error(errno, std::generic_category(), "Cannot read '" + path_ + "'");
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        std::memcpy(&last, bytes, sizeof last);
    }
    // Unsigned arithmetic: 4294967295 is followed by 0.
    std::uint32_t const next = last + 1;
    replaceFile(path_, reinterpret_cast<char const*>(&next), sizeof next);
    return next;
}

} // namespace batchpost
