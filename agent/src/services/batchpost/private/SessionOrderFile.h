#pragma once

#include <cstdint>
#include <string>

namespace batchpost {

// The file that carries a device's session order id across restarts:
// "<directory>/<DeviceId>_sessionOrderId.txt", holding the id of the session last started as 4 bytes in host
// byte order.
class SessionOrderFile
{
public:
    // std::invalid_argument when the DeviceId cannot name a file of the directory.
    SessionOrderFile(std::string const& directory, std::string const& deviceId);

    // A DeviceId holding "/" or a NUL, or "." or "..", would name another place than the file.
    static void checkDeviceId(std::string const& deviceId);

    std::string const& path() const { return path_; }

    // Reads the last id (0 for a missing or shorter file), stores the next one and returns it. A
    // symbolic link, anything but a regular file, or a file of another user is refused with
    // std::runtime_error and left alone.
    std::uint32_t next() const;

private:
    std::string path_;
};

} // namespace batchpost
