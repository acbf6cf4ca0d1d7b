#pragma once

#include <stdexcept>
#include <string>

namespace arvolt {

// A publish that failed; it reaches the thread that pushed the sample. Each connector throws a type
// of its own, told apart by the connector's tag.
template <class Connector> class PublishFailure : public std::runtime_error
{
public:
    explicit PublishFailure(std::string const& message) : std::runtime_error(message) {}
};

} // namespace arvolt
