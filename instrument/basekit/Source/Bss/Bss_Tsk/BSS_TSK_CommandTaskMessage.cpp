#include "Bss/Bss_Tsk/BSS_TSK_CommandTaskMessage.h"

#include "Bss/Bss_Os/BSS_HAL_TypeName.h"

namespace BSS::TSK {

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
    return m_oFunction.empty() && pCmdClient == nullptr && m_oSmartClient.expired() &&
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
