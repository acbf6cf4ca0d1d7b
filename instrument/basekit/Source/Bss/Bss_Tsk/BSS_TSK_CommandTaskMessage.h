#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Command.h"

#include <boost/function.hpp>
#include <boost/weak_ptr.hpp>

#include <string>
#include <utility>

namespace BSS::TSK {

class CommandTaskPoolStubC;

// One posted request: a plain callable, a command object or a weakly held shared command, with its
// arguments and request id. A message carrying none of them and no arguments is a stop message.
class CommandTaskMessageC
{
public:
    explicit CommandTaskMessageC(int id = 0);

    void assign(const CommandTaskMessageC& other) { *this = other; }
    void clear();

    void setCmdClient(CommandC* client) { pCmdClient = client; }
    void setCmdClient(boost::shared_ptr<SmartCommandC>& client) { m_oSmartClient = client; }
    void setSmartClient(const boost::weak_ptr<SmartCommandC>& client) { m_oSmartClient = client; }
    void setFunction(const boost::function<void()>& fn) { m_oFunction = fn; }
    void setFunction(boost::function<void()>&& fn) { m_oFunction = std::move(fn); }
    // The stub that queued the message; told when the message has run.
    void setPoolStub(const boost::weak_ptr<CommandTaskPoolStubC>& stub) { m_oPoolStub = stub; }
    CommandC* getCmdClient() const { return pCmdClient; }
    void setArguments(Param0T param, int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg);

    bool isStopMessage() const;
    void execute();
    void operator()() { execute(); }
    std::string getCallbackClassName() const;

    int getCmdReqId() const { return CmdReqId; }
    void setCmdReqId(int id) { CmdReqId = id; }

private:
    // Queues a message field by field, carrying only the fields that are set.
    friend class MessageQueueC;

    int m_iP1;
    int m_iP2;
    boost::shared_ptr<MsgObjectI> m_oMsg;
    boost::weak_ptr<SmartCommandC> m_oSmartClient;
    boost::weak_ptr<CommandTaskPoolStubC> m_oPoolStub;
    Param0T m_oParam;
    CommandC* pCmdClient;
    int CmdReqId;
    boost::function<void()> m_oFunction;
};

} // namespace BSS::TSK
