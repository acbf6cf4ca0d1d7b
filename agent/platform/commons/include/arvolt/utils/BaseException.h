#pragma once

#include <stdexcept>
#include <string>

namespace arvolt {
namespace utils {

// Root of every exception the agent throws; it carries only its message.
class BaseException : public std::runtime_error
{
public:
    explicit BaseException(std::string const& message);
    ~BaseException() override;
};

} // namespace utils

using utils::BaseException;

} // namespace arvolt
