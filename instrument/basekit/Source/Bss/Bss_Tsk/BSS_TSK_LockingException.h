#pragma once

#include "Bss/Bss_Err/BSS_ERR_SysServiceError.h"

namespace BSS::TSK {

// Thrown by the waits of semaphores and events.
class LockingExceptionC : public BSS::SysServiceErrorC
{
public:
    explicit LockingExceptionC(int code, const char* text = nullptr) : SysServiceErrorC(code, text) {}
};

constexpr int LOCKING_WAIT_FAILED = 0x3101002;

} // namespace BSS::TSK
