#pragma once

#include <Poco/Net/HTTPResponse.h>

#include <stdexcept>
#include <string>

namespace arvolt {

// An answer whose status is not 200: "<code>: <reason>".
class HttpErrorException : public std::runtime_error
{
public:
    HttpErrorException(Poco::Net::HTTPResponse::HTTPStatus status, std::string const& reason);
};

// A member of the answer that an entry of the output type needs is missing.
class BodyMalformedException : public std::runtime_error
{
public:
    explicit BodyMalformedException(std::string const& entry);
};

class NotImplementedException : public std::logic_error
{
public:
    explicit NotImplementedException(std::string const& text) : std::logic_error(text) {}
};

class ConfigurationMalformedException : public std::runtime_error
{
public:
    explicit ConfigurationMalformedException(std::string const& text) : std::runtime_error(text) {}
};

} // namespace arvolt
