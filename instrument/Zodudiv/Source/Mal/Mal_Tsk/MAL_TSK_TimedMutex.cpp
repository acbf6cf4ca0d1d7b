#include "Mal/Mal_Tsk/MAL_TSK_TimedMutex.h"

#include <boost/chrono/duration.hpp>

namespace MAL::TSK {

bool MutexC::acquire(unsigned int timeoutMs)
{
    // A free mutex is taken without reading the clock for the deadline.
    if (m_oMutex.try_lock()) {
        return true;
    }
    return m_oMutex.try_lock_for(boost::chrono::milliseconds(static_cast<long long>(timeoutMs)));
}

void MutexC::release()
{
    m_oMutex.unlock();
}

} // namespace MAL::TSK
