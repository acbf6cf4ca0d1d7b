/*
 * Builds the message of both bundle command exceptions in the constructor, so that what() can hand
 * out a stored string without allocating; the pointer is valid while the exception lives.
 */
#include <arvolt/core/BundleCommandExceptions.h>

namespace arvolt {
namespace core {

// The message reads the member because the parameter is already moved from, so _uuid has to be
// initialised first.
UuidNotFoundException::UuidNotFoundException(std::string uuid)
    : _uuid(std::move(uuid)), _message("UUID not found (" + _uuid + ")")
{
}

char const* UuidNotFoundException::what() const noexcept
{
    return _message.c_str();
}

BundleFileNotFoundException::BundleFileNotFoundException(std::string path)
    : _path(std::move(path)), _message("Bundle file not found (" + _path + ")")
{
}

char const* BundleFileNotFoundException::what() const noexcept
{
    return _message.c_str();
}

} // namespace core
} // namespace arvolt
