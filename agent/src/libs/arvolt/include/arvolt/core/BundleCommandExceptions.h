#pragma once

#include <exception>
#include <string>

namespace arvolt {
namespace core {

// The target of a bundle command is no UUID, or no agent of that UUID is known.
class UuidNotFoundException : public std::exception
{
public:
    explicit UuidNotFoundException(std::string uuid);
    char const* what() const noexcept override;
    std::string const& uuid() const { return _uuid; }

private:
    std::string _uuid;
    std::string _message;
};

// The bundle archive to install is missing or cannot be opened.
class BundleFileNotFoundException : public std::exception
{
public:
    explicit BundleFileNotFoundException(std::string path);
    char const* what() const noexcept override;
    std::string const& path() const { return _path; }

private:
    std::string _path;
    std::string _message;
};

} // namespace core
} // namespace arvolt
