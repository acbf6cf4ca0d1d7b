#pragma once

#include <arvolt/utils/BaseException.h>

#include <stdexcept>
#include <string>

namespace arvolt {

// A service could not initialise itself.
class ServiceInitException : public std::runtime_error
{
public:
    explicit ServiceInitException(std::string reason);
    ~ServiceInitException() override;
};

// No service instance has that name.
class ServiceNotFoundException : public std::runtime_error
{
public:
    explicit ServiceNotFoundException(std::string const& name);
    ~ServiceNotFoundException() override;
};

// A service could not be created (name taken, type not registered).
class ServiceCreationException : public utils::BaseException
{
public:
    explicit ServiceCreationException(std::string const& message);
    ~ServiceCreationException() override;
};

// A service has no method of that name.
class MethodNotFoundException : public utils::BaseException
{
public:
    MethodNotFoundException(std::string const& method, std::string const& service);
    ~MethodNotFoundException() override;
};

} // namespace arvolt
