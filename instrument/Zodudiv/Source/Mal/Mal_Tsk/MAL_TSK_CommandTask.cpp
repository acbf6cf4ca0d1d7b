/*
 * Turns a callback and its arguments into a function object and queues it on the command task.
 */
#include "Mal/Mal_Tsk/MAL_TSK_CommandTask.h"

#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"

namespace MAL::TSK {

int CommandTaskAdapterC::requestExecution(const CallbackC& callback, unsigned short messageId,
                                          unsigned int value, void* pointer)
{
    // The lambda captures this message by value, because it may run after this method has
    // returned.
    const CommandTaskMsgC message(callback, messageId, value, pointer);
    return static_cast<BSS::TSK::CommandQueueI*>(m_poTask)->requestExecution(
        boost::function<void()>([message] { message.execute(); }));
}

BSS::TSK::CommandQueueI& CommandTaskAdapterC::getCommandQueue()
{
    return *m_poTask;
}

const BSS::TSK::CommandQueueI& CommandTaskAdapterC::getCommandQueue() const
{
    return *m_poTask;
}

} // namespace MAL::TSK
