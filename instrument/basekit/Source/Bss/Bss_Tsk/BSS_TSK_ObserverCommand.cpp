/*
 * Turns a notification into a command call: update() passes the stored parameter and the message
 * to execute() on the calling thread, once the constructor or setProperties() has supplied the
 * command.
 */
#include "Bss/Bss_Tsk/BSS_TSK_ObserverCommand.h"

#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"

namespace BSS::TSK {

void ObserverCommandC::setProperties(const Param0T& param, CommandC* command)
{
    m_oParam = param;
    m_poCommand = command;
}

void ObserverCommandC::update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg)
{
    if (m_poCommand == nullptr) {
        SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    m_poCommand->execute(m_oParam, p1, p2, msg);
}

void SynchronObserverCmdGenC::setProperties(Param0T param, CommandC* command)
{
    m_oParam = param;
    m_poCommand = command;
}

void SynchronObserverCmdGenC::update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg)
{
    // A missing command is ignored here, whereas ObserverCommandC asserts on it.
    if (m_poCommand != nullptr) {
        m_poCommand->execute(m_oParam, p1, p2, msg);
    }
}

} // namespace BSS::TSK
