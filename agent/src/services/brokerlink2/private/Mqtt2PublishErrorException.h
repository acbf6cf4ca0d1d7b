#pragma once

#include <stdexcept>
#include <string>

namespace arvolt {

// A publish that failed; it reaches the thread that pushed the sample.
class Mqtt2PublishErrorException : public std::runtime_error
{
public:
    explicit Mqtt2PublishErrorException(std::string const& message) : std::runtime_error(message) {}
};

} // namespace arvolt
