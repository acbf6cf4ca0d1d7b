#pragma once

#include "Bss/Bss_Err/BSS_ERR_SysServiceError.h"

namespace BSS::TSK {

// Thrown by the task layer (a start of a task that is already running).
class TaskingExceptionC : public BSS::SysServiceErrorC
{
public:
    explicit TaskingExceptionC(int code, const char* text = nullptr) : SysServiceErrorC(code, text) {}
};

} // namespace BSS::TSK
