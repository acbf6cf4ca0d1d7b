#pragma once

#include <arvolt/packager/Interfaces.h>

namespace Poco {
class Mutex;
}

namespace arvolt {

// A recursive mutex (Poco::Mutex is recursive) for the packager: a package callback may build the package
// under it.
class MutexWrapper : public SimpleMutex
{
public:
    MutexWrapper();
    ~MutexWrapper() override;
    MutexWrapper(MutexWrapper const&) = delete;
    MutexWrapper& operator=(MutexWrapper const&) = delete;

    // Poco::SystemException "cannot lock mutex" / "cannot unlock mutex" on failure.
    void lock() override;
    void unlock() override;

private:
    Poco::Mutex* mutex_;
};

} // namespace arvolt
