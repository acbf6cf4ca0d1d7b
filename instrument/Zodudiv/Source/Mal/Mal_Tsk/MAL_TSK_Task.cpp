/*
 * Maps delays and task queries to the basekit task class.
 */
#include "Mal/Mal_Tsk/MAL_TSK_Task.h"

#include "Bss/Bss_Tsk/BSS_TSK_Task.h"

#include <climits>

namespace MAL::TSK {

void TaskC::delay(unsigned int ms)
{
    // Clamped because a larger value would turn negative in the cast.
    BSS::TSK::TaskC::delay(ms > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(ms));
}

void TaskC::delayUs(unsigned int us)
{
    // The division drops the remainder: 2500 us waits 2 ms.
    delay(us / 1000);
}

bool TaskC::getCurrentTaskParameters(const char*& name, int& id, int& priority)
{
    BSS::TSK::TaskC* task = BSS::TSK::TaskC::getSelf();
    if (task == nullptr) {
        return false;
    }
    name = task->getName();
    id = static_cast<int>(task->getId());
    priority = -1;
    return true;
}

} // namespace MAL::TSK
