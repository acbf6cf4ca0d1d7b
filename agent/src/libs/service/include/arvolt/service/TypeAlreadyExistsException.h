#pragma once

#include <arvolt/service/Factory.h>

#include <stdexcept>
#include <string>

namespace arvolt {

// A service type was registered a second time in the same version.
class TypeAlreadyExistsException : public std::runtime_error
{
public:
    explicit TypeAlreadyExistsException(TypeInfo const& info)
        : std::runtime_error("Service type '" + info.name + "' in version " + info.version.toString() +
                             " already exists.")
    {
    }
};

} // namespace arvolt
