#pragma once

namespace BSS::TSK {

// A lock that can be taken and given back; both answer 0 on success.
class LockC
{
public:
    virtual int acquire() = 0;
    virtual int release() = 0;
    virtual ~LockC() = default;
};

// A lock that is only taken when that needs no waiting.
class TryLockI
{
public:
    virtual ~TryLockI() = default;
    virtual bool checkForAcquire() = 0;
    virtual int release() = 0;
};

} // namespace BSS::TSK
