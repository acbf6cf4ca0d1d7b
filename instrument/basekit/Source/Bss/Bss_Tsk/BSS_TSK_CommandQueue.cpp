/*
 * Builds a message from a raw command, a weak command or a function, and returns what AddNewMsg
 * answers. An empty target is refused before an id is allocated. CommandTaskC overrides the
 * function overload and comes back to this one for an empty function, an overflow or FINE logging.
 */
#include "Bss/Bss_Tsk/BSS_TSK_CommandQueue.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"

#include <utility>

namespace BSS::TSK {

int CommandQueueI::requestExecution(Param0T param, CommandC* client, int p1, int p2,
                                    const boost::shared_ptr<MsgObjectI>& msg)
{
    if (client == nullptr) {
        return RC_INVALID_PARAM;
    }
    CommandTaskMessageC message(allocateCommandTaskMessageId());
    message.setCmdClient(client);
    message.setArguments(param, p1, p2, msg);
    return AddNewMsg(message, false);
}

int CommandQueueI::requestExecution(Param0T param, const boost::weak_ptr<SmartCommandC>& client, int p1,
                                    int p2, const boost::shared_ptr<MsgObjectI>& msg)
{
    if (client.expired()) {
        return RC_INVALID_PARAM;
    }
    CommandTaskMessageC message(allocateCommandTaskMessageId());
    // The message carries the weak pointer, so waiting in the queue does not keep the command
    // alive.
    message.setSmartClient(client);
    message.setArguments(param, p1, p2, msg);
    return AddNewMsg(message, false);
}

int CommandQueueI::requestExecution(boost::function<void()> fn)
{
    if (fn.empty()) {
        return RC_INVALID_PARAM;
    }
    CommandTaskMessageC message(allocateCommandTaskMessageId());
    message.setFunction(std::move(fn));
    return AddNewMsg(message, false);
}

} // namespace BSS::TSK
