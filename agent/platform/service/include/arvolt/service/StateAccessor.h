#pragma once

#include <string>

namespace arvolt {

// What a service may learn about its own registration.
class StateAccessor
{
public:
    virtual ~StateAccessor();
    virtual std::string const& name() const = 0;
    virtual std::string const& typeName() const = 0;
    virtual bool initialised() const = 0;
};

} // namespace arvolt
