#pragma once

#include "Bss/Bss_Err/BSS_ERR_ErrorBase.h"

namespace BSS {

// Base of the errors thrown by the system services (locks, tasks, persistency).
class SysServiceErrorC : public ::ERR::ErrorBaseC
{
public:
    explicit SysServiceErrorC(int code, const char* text = nullptr) : ErrorBaseC(code, text) {}
};

} // namespace BSS
