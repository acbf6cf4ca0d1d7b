#pragma once

#include <arvolt/utils/BaseException.h>

#include <string>

namespace arvolt {
namespace core {

// Every failure of the agent's start-up reaches the embedding program as this type.
class ArvoltInitException : public BaseException
{
public:
    explicit ArvoltInitException(std::string const& message);
    ~ArvoltInitException() override;
};

// Every failure of the agent's shut-down reaches the embedding program as this type.
class ArvoltShutdownException : public BaseException
{
public:
    explicit ArvoltShutdownException(std::string const& message);
    ~ArvoltShutdownException() override;
};

} // namespace core
} // namespace arvolt
