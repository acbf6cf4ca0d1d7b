#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_CommandTaskMessage.h"

namespace BSS::DBG {
class DbgLogFileC;
}

namespace BSS::TSK {

class SubjectC;

// What a poster needs: each request becomes a message with a fresh id, posted at low priority.
class CommandQueueI
{
public:
    virtual ~CommandQueueI() = default;

    virtual int requestExecution(Param0T param, CommandC* client, int p1, int p2,
                                 const boost::shared_ptr<MsgObjectI>& msg);
    virtual int requestExecution(Param0T param, const boost::weak_ptr<SmartCommandC>& client, int p1, int p2,
                                 const boost::shared_ptr<MsgObjectI>& msg);
    virtual int requestExecution(boost::function<void()> fn);

    virtual int allocateCommandTaskMessageId() = 0;
    virtual int AddNewMsg(const CommandTaskMessageC& msg, bool highPriority) = 0;
};

// What a user of a worker needs besides posting.
class CommandTaskI : public CommandQueueI
{
public:
    virtual SubjectC& getOverflowSubject() = 0;
    virtual int getQueueSize() = 0;
    virtual bool isPoolDisabled() = 0;
    virtual BSS::DBG::DbgLogFileC* getLogger() = 0;
    virtual int AddNewTimerMsg(CommandTaskMessageC& msg, bool highPriority) = 0;
};

} // namespace BSS::TSK
