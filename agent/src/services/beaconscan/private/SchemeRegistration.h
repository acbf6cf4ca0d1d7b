#pragma once

#include <string>

namespace arvolt {

// The process-wide "http" scheme handler of the default URI stream opener, shared by counting: the
// first user registers it unless another component has, and the last user unregisters only what
// was registered here.
class SchemeRegistration
{
public:
    // True when this call registered the handler; false when it was there already.
    static bool acquire();
    static void release();
};

} // namespace arvolt
