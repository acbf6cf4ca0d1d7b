/*
 * Adapts the basekit semaphore to the lock interface's unsigned time-outs.
 */
#include "Mal/Mal_Tsk/MAL_TSK_Semaphore.h"

#include <climits>

namespace MAL::TSK {

SemaphoreC::SemaphoreC() : m_oSemaphore(1, 0) {}

bool SemaphoreC::wait(unsigned int timeoutMs)
{
    if (timeoutMs == 0xFFFFFFFFu) {
        return m_oSemaphore.tryWait(-1);
    }
    // Values above INT_MAX would turn negative in the cast, so 0x80000000 waits INT_MAX ms.
    const int ms = timeoutMs > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
    return m_oSemaphore.tryWait(ms);
}

void SemaphoreC::signal()
{
    m_oSemaphore.signal();
}

} // namespace MAL::TSK
