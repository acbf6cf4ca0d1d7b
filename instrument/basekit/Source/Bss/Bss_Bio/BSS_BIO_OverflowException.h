#pragma once

#include "Bss/Bss_Err/BSS_ERR_SysServiceError.h"

namespace BSS::BIO {

// Missing room or data in a store (RC_PRECONDITION), or a failed conversion (RC_BUFFER_ERROR).
class OverflowExceptionC : public ::BSS::SysServiceErrorC
{
public:
    explicit OverflowExceptionC(int code) : SysServiceErrorC(code) {}
};

} // namespace BSS::BIO
