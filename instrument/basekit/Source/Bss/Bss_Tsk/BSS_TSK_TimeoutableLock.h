#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Lock.h"

namespace BSS::TSK {

// A lock whose acquire can give up after a time-out (negative: no limit).
class TimeoutableLockC : public LockC
{
public:
    int acquire() override { return acquireWithTimeout(-1); }
    virtual int acquireWithTimeout(int timeoutMs) = 0;
};

} // namespace BSS::TSK
