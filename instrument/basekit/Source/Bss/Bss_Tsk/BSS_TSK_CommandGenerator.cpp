/*
 * Stores a queue with either a raw or a weak command, and posts whichever is set when generate is
 * called. ObserverCmdGenC routes its notifications through the same generate.
 */
#include "Bss/Bss_Tsk/BSS_TSK_CommandGenerator.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"

namespace BSS::TSK {

void CommandGeneratorC::setProperties(Param0T param, CommandQueueI* queue, CommandC* command)
{
    m_oParam = param;
    m_poQueue = queue;
    m_poCommand = command;
    m_oSmartCommand.reset();
}

void CommandGeneratorC::setProperties(Param0T param, CommandQueueI* queue,
                                      const boost::shared_ptr<SmartCommandC>& command)
{
    m_oParam = param;
    m_poQueue = queue;
    // A raw pointer left from an earlier call would win, because generate tests it first.
    m_poCommand = nullptr;
    m_oSmartCommand = command;
}

int CommandGeneratorC::generate(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg)
{
    if (m_poQueue == nullptr) {
        SYS_Assert("!\"Error: Subject attached, but not configured (ex. setProperties not called)!\"", 0, 0,
                   BSS_SOURCE_FILE, __LINE__);
        return RC_FAILED;
    }
    if (m_poCommand != nullptr) {
        return m_poQueue->requestExecution(m_oParam, m_poCommand, p1, p2, msg);
    }
    // An empty weak pointer also counts as expired, so a generator with a queue but no command
    // answers RC_OK.
    if (m_oSmartCommand.expired()) {
        return RC_OK;
    }
    // The command can still expire between the test above and this call; CommandQueueI's own
    // version then answers RC_INVALID_PARAM.
    return m_poQueue->requestExecution(m_oParam, m_oSmartCommand, p1, p2, msg);
}

void ObserverCmdGenC::setProperties(Param0T param, CommandQueueI* queue, CommandC* command)
{
    CommandGeneratorC::setProperties(param, queue, command);
}

void ObserverCmdGenC::setProperties(Param0T param, CommandQueueI* queue,
                                    const boost::shared_ptr<SmartCommandC>& command)
{
    if (!command) {
        // A null command is still stored below if the assertion returns; generate then posts
        // nothing.
        SYS_Assert("pCmdClient", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    CommandGeneratorC::setProperties(param, queue, command);
}

void ObserverCmdGenC::update(int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg)
{
    generate(p1, p2, msg);
}

} // namespace BSS::TSK
