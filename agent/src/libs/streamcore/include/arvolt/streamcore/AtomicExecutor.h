#pragma once

#include <Poco/Mutex.h>

namespace arvolt {

// Holds the one recursive mutex a repository runs its guarded operations under.
class AtomicExecutor
{
public:
    AtomicExecutor() = default;
    AtomicExecutor(AtomicExecutor const&) = delete;
    AtomicExecutor& operator=(AtomicExecutor const&) = delete;
    virtual ~AtomicExecutor() = default;

protected:
    mutable Poco::Mutex mutex; // Poco::Mutex is recursive
};

} // namespace arvolt
