/*
 * Copies the name into the returned string while the guard is still held.
 */
#include "Bss/Bss_Os/BSS_HAL_TypeName.h"

#include "Bss/Bss_Os/BSS_HAL_RTTITypeInfoGuard.h"

namespace BSS::HAL {

std::string getTypeName(const std::type_info& type)
{
    RTTITypeInfoGuardC guard;
    const char* name = type.name();
    if (*name == '*') {
        ++name;
    }
    return name;
}

} // namespace BSS::HAL
