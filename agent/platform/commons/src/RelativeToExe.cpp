#include <arvolt/utils/RelativeToExe.h>

#include <Poco/Exception.h>
#include <Poco/Path.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace arvolt {

namespace {

std::string executablePath()
{
    std::vector<char> buffer(256);
    while (true) {
        ssize_t const length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            throw Poco::SystemException("cannot read /proc/self/exe", std::strerror(errno));
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        // The link may have been cut at the buffer's end: try again with room to spare.
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::string relativeToExe(std::string const& name)
{
    Poco::Path const given(name);
    if (given.isAbsolute()) {
        return name;
    }
    Poco::Path directory(executablePath());
    directory.makeParent();
    return directory.append(given).toString();
}

} // namespace arvolt
