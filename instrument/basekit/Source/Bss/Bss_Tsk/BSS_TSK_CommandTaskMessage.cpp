#include "Bss/Bss_Tsk/BSS_TSK_CommandTaskMessage.h"

#include "Bss/Bss_Os/BSS_HAL_TypeName.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTaskPoolStub.h"

namespace BSS::TSK {

namespace {

// Never set, as opposed to set to an object that has gone since.
template <typename T> bool isUnset(const boost::weak_ptr<T>& reference)
{
    const boost::weak_ptr<T> none;
    return !reference.owner_before(none) && !none.owner_before(reference);
}

} // namespace

CommandTaskMessageC::CommandTaskMessageC(int id) : m_iP1(0), m_iP2(0), pCmdClient(nullptr), CmdReqId(id) {}

void CommandTaskMessageC::clear()
{
    *this = CommandTaskMessageC(0);
}

void CommandTaskMessageC::setArguments(Param0T param, int p1, int p2,
                                       const boost::shared_ptr<MsgObjectI>& msg)
{
    m_oParam = param;
    m_iP1 = p1;
    m_iP2 = p2;
    m_oMsg = msg;
}

bool CommandTaskMessageC::isStopMessage() const
{
    // A smart command destroyed before its turn still makes an ordinary message, never a stop message.
    return m_oFunction.empty() && pCmdClient == nullptr && isUnset(m_oSmartClient) && isUnset(m_oPoolStub) &&
           m_oParam.hasNullSelectors() && m_iP1 == 0 && m_iP2 == 0 && !m_oMsg;
}

void CommandTaskMessageC::execute()
{
    if (!m_oFunction.empty()) {
        m_oFunction();
    } else if (pCmdClient != nullptr) {
        pCmdClient->execute(m_oParam, m_iP1, m_iP2, m_oMsg);
    } else if (boost::shared_ptr<SmartCommandC> client = m_oSmartClient.lock()) {
        client->execute(m_oParam, m_iP1, m_iP2, m_oMsg);
    }
    // The stub's own stop message ends its run: nothing follows it in the pool. Only the stub's own
    // message counts as that: a command of a user may carry the same arguments.
    if (boost::shared_ptr<CommandTaskPoolStubC> stub = m_oPoolStub.lock()) {
        const bool stubStop =
            pCmdClient == static_cast<CommandC*>(stub.get()) && m_oParam.value == 1 && m_iP2 == 0;
        if (!stubStop) {
            stub->execFinished(CmdReqId);
        }
    }
}

std::string CommandTaskMessageC::getCallbackClassName() const
{
    if (pCmdClient != nullptr) {
        return BSS::HAL::getTypeNameOf(*pCmdClient);
    }
    if (!m_oFunction.empty()) {
        return "N5boost8functionIFvvEEE";
    }
    if (boost::shared_ptr<SmartCommandC> client = m_oSmartClient.lock()) {
        return BSS::HAL::getTypeNameOf(*client);
    }
    return std::string();
}

} // namespace BSS::TSK
