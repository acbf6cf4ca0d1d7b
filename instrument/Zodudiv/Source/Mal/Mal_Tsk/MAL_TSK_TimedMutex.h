#pragma once

#include "Mal/Mal_Tsk/MAL_TSK_Lock.h"

#include <boost/thread/recursive_mutex.hpp>

namespace MAL::TSK {

// Recursive mutex with a timed take. Its release does not check the owner, which the reader-writer lock
// relies on: its last reader releases what its first reader took.
class MutexC : public LockC
{
public:
    MutexC() = default;
    MutexC(const MutexC&) = delete;
    MutexC& operator=(const MutexC&) = delete;

    bool acquire(unsigned int timeoutMs) override;
    void release() override;

private:
    boost::recursive_timed_mutex m_oMutex;
};

} // namespace MAL::TSK
