/*
 * Lets a stored callback answer a notification, either directly inside update() or as a job that
 * generate() hands to a command task.
 */
#include "Mal/Mal_Tsk/MAL_TSK_ObserverCommand.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"

namespace MAL::TSK {

void ObserverCommandC::update(unsigned short messageId, unsigned int value)
{
    m_oCallback.execute(messageId, value, nullptr);
}

void CommandGeneratorC::setProperties(const CallbackC& callback, CommandTaskI* task)
{
    m_oCallback = callback;
    m_poTask = task;
}

int CommandGeneratorC::generate(unsigned short messageId, unsigned int value)
{
    // A default-constructed generator has no task until setProperties() supplies one.
    if (m_poTask == nullptr) {
        return RC_FAILED;
    }
    return m_poTask->requestExecution(m_oCallback, messageId, value, nullptr);
}

} // namespace MAL::TSK
