#pragma once

#include <string>
#include <typeinfo>

namespace BSS::HAL {

// The run-time type name as the type information reports it (mangled, a leading '*' dropped),
// read under the process-wide type-information guard.
std::string getTypeName(const std::type_info& type);

template <typename T> std::string getTypeNameOf(const T& object)
{
    return getTypeName(typeid(object));
}

} // namespace BSS::HAL
