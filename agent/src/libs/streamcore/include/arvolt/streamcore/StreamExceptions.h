#pragma once

#include <arvolt/utils/BaseException.h>

#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// "No Sample in Stream. Stream is empty."
class SampleNotFoundException : public utils::BaseException
{
public:
    SampleNotFoundException();
    ~SampleNotFoundException() override;
};

// "Could not create stream. Reason: " + reason
class StreamCreateException : public utils::BaseException
{
public:
    explicit StreamCreateException(std::string const& reason);
    ~StreamCreateException() override;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
