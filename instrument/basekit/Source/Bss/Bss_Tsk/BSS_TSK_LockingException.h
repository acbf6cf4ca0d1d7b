#pragma once

#include "Bss/Bss_Err/BSS_ERR_SysServiceError.h"

namespace BSS::TSK {

// Thrown by the waits of semaphores and events.
class LockingExceptionC : public BSS::SysServiceErrorC
{
public:
    explicit LockingExceptionC(int code, const char* text = nullptr) : SysServiceErrorC(code, text) {}
};

// Thrown by the task layer.
class TaskingExceptionC : public BSS::SysServiceErrorC
{
public:
    explicit TaskingExceptionC(int code, const char* text = nullptr) : SysServiceErrorC(code, text) {}
};

constexpr int LOCKING_WAIT_FAILED = 0x3101002;
constexpr int TASKING_ALREADY_RUNNING = 0x3101004;

} // namespace BSS::TSK
