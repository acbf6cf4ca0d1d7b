/*
 * Runs the messages of one logical task through a shared pool, handing over the next message only
 * when the previous one has finished. A post queues its message and tries to move the state from
 * eIdle to eBusy; the caller that succeeds gives one message to the pool. When that message has
 * run, it calls execFinished, which returns to eIdle and hands over the next. start opens this
 * cycle from eInit, and stop queues a message whose execute goes back to eInit and sets the event
 * that waitForStop waits for. The state is atomic, while m_oStubLock guards the two queues.
 */
#include "Bss/Bss_Tsk/BSS_TSK_CommandTaskPoolStub.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

#include <boost/make_shared.hpp>

namespace BSS::TSK {

// The event is manual-reset and starts signalled, so waitForStop on a stub that was never started
// returns at once.
CommandTaskPoolStubC::CommandTaskPoolStubC(const std::string& name, CommandTaskPoolI* pool, int spare,
                                           int maxMsgCount, bool noPriorities, bool spareFlag)
    : m_pPool(pool), m_iSpare(spare), m_iStateCurrent(eInit), m_bStopping(false), m_iLastRequestId(0),
      m_iMaxMsgCountCopy(maxMsgCount), m_iMsgCount(0), m_iMaxMsgCount(maxMsgCount),
      m_bNoPriorities(noPriorities), m_bSpareFlag(spareFlag), m_oOverflowSubject(0),
      m_poLog(std::make_unique<BSS::DBG::DbgLogFileC>("Task/" + name)),
      m_spSyncEvent(boost::make_shared<MsgObjectT<EventC>>(true, true)), m_bStopPending(false)
{
}

CommandTaskPoolStubC::~CommandTaskPoolStubC()
{
    if (m_iStateCurrent.load() != eInit) {
        SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
        try {
            stop(0);
        } catch (const boost::bad_weak_ptr&) {
            // No stop message can be made while the last owner goes.
        }
        waitForStop(2000);
    }
    if (m_bStopping.load()) {
        SYS_Assert("!m_bStopping", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    ClearTaskQueue();
}

// Messages get a weak reference because they sit in the stub's own queues: a shared one would keep
// the stub alive through itself. shared_from_this throws boost::bad_weak_ptr when no shared_ptr
// owns the stub.
boost::weak_ptr<CommandTaskPoolStubC> CommandTaskPoolStubC::self()
{
    return boost::static_pointer_cast<CommandTaskPoolStubC>(shared_from_this());
}

int CommandTaskPoolStubC::requestExecution(Param0T param, CommandC* client, int p1, int p2,
                                           const boost::shared_ptr<MsgObjectI>& msg)
{
    CommandTaskMessageC message(allocateCommandTaskMessageId());
    message.setCmdClient(client);
    message.setArguments(param, p1, p2, msg);
    message.setPoolStub(self());
    return AddMsg(message, false) ? RC_OK : RC_FAILED;
}

int CommandTaskPoolStubC::requestExecution(Param0T param, const boost::weak_ptr<SmartCommandC>& client,
                                           int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg)
{
    CommandTaskMessageC message(allocateCommandTaskMessageId());
    message.setSmartClient(client);
    message.setArguments(param, p1, p2, msg);
    message.setPoolStub(self());
    return AddMsg(message, false) ? RC_OK : RC_FAILED;
}

int CommandTaskPoolStubC::AddNewMsg(const CommandTaskMessageC& msg, bool)
{
    // The stub must hear when the message has run, or it would stay busy for good.
    CommandTaskMessageC message(msg);
    message.setPoolStub(self());
    return AddMsg(message, false) ? RC_OK : RC_FAILED;
}

int CommandTaskPoolStubC::AddNewTimerMsg(CommandTaskMessageC& msg, bool)
{
    CommandTaskMessageC message(msg);
    message.setPoolStub(self());
    return AddMsg(message, false) ? RC_OK : RC_FAILED;
}

int CommandTaskPoolStubC::getQueueSize()
{
    // Adds the pool's backlog to the stub's own: 3 messages here and 5 in the pool give 8.
    return m_iMsgCount.load() + (m_pPool != nullptr ? m_pPool->getQueueSize() : 0);
}

bool CommandTaskPoolStubC::isPoolDisabled()
{
    return m_pPool != nullptr && m_pPool->isPoolDisabled();
}

bool CommandTaskPoolStubC::WriteTaskToQueue(const CommandTaskMessageC& msg, bool highPriority)
{
    ScopedLockC lock(m_oStubLock);
    // The limit covers both queues together: with a limit of 10, 4 high and 6 low messages refuse
    // the next one of either kind. A message already handed to the pool no longer counts.
    if (m_iMsgCount.load() >= m_iMaxMsgCount) {
        return false;
    }
    (highPriority ? m_oHigh : m_oLow).push_back(msg);
    ++m_iMsgCount;
    return true;
}

bool CommandTaskPoolStubC::ReadTaskFromQueue(CommandTaskMessageC& msg)
{
    ScopedLockC lock(m_oStubLock);
    // Low-priority messages get their turn only while the high queue is empty.
    std::deque<CommandTaskMessageC>& queue = !m_oHigh.empty() ? m_oHigh : m_oLow;
    if (queue.empty()) {
        return false;
    }
    msg = queue.front();
    queue.pop_front();
    --m_iMsgCount;
    return true;
}

void CommandTaskPoolStubC::ClearTaskQueue()
{
    ScopedLockC lock(m_oStubLock);
    m_oHigh.clear();
    m_oLow.clear();
    m_iMsgCount.store(0);
}

bool CommandTaskPoolStubC::AddMsg(const CommandTaskMessageC& msg, bool highPriority)
{
    if (msg.getCmdClient() == nullptr) {
        SYS_Assert("rMsg.pCmdClient != __null", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    bool queued = false;
    {
        // WriteTaskToQueue takes the same lock again, so this relies on a mutex that its owner may
        // lock twice.
        ScopedLockC lock(m_oStubLock);
        queued = WriteTaskToQueue(msg, highPriority && !m_bNoPriorities);
    }
    // Before start, a message just stays queued until start hands it over. During a stop, an
    // ordinary post does not trigger a hand-over itself; the high-priority stop message does.
    if (m_iStateCurrent.load() != eInit && (highPriority || !m_bStopping.load())) {
        ExecPendingMessages();
    }
    return queued;
}

bool CommandTaskPoolStubC::ExecPendingMessages()
{
    if (m_iMsgCount.load() == 0) {
        return false;
    }
    // The exchange lets one thread win the right to hand over a message, which keeps the stub's
    // messages from overlapping on different pool threads.
    int expected = eIdle;
    if (!m_iStateCurrent.compare_exchange_strong(expected, eBusy)) {
        return false; // one message is in the pool already, or the stub is not started
    }
    CommandTaskMessageC msg;
    if (!ReadTaskFromQueue(msg)) {
        // Taken meanwhile: an empty command of the stub still brings it back to idle.
        msg = CommandTaskMessageC(allocateCommandTaskMessageId());
        msg.setCmdClient(this);
        msg.setPoolStub(self());
    }
    // A stop message refused by a full queue is tried again here, because the read above has just
    // freed a place: with a limit of 4, taking one leaves 3. If other posts fill the place first,
    // the flag stays set for the next round. The nested ExecPendingMessages finds the state eBusy
    // and returns, so the stop message is only queued.
    if (m_bStopping.load()) {
        ScopedLockC lock(m_oStopPendingLock);
        if (m_bStopPending && AddStopMsg()) {
            m_bStopPending = false;
        }
    }
    m_pPool->ExecMessage(msg);
    return true;
}

void CommandTaskPoolStubC::execFinished(int)
{
    // The state must be eIdle again before ExecPendingMessages runs, or its exchange would fail
    // and the remaining messages would wait for another post.
    int expected = eBusy;
    if (m_iStateCurrent.compare_exchange_strong(expected, eIdle)) {
        m_pPool->MessageFinished();
        ExecPendingMessages();
    } else if (expected != eInit) {
        SYS_Assert("eStateCurrent == eInit", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
}

int CommandTaskPoolStubC::start(StartModeT mode)
{
    SysComponentC::start(mode);
    {
        ScopedLockC lock(m_oStubLock);
        int expected = eInit;
        if (!m_iStateCurrent.compare_exchange_strong(expected, eIdle)) {
            SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
            return 0;
        }
        if (m_bStopping.load() || m_pPool == nullptr || !m_pPool->isRunning()) {
            SYS_Assert("!m_bStopping && m_pPool->isRunning()", 0, 0, BSS_SOURCE_FILE, __LINE__);
        }
        // From here on waitForStop blocks until the stop message has run.
        m_spSyncEvent->resetEvent();
    }
    ExecPendingMessages();
    return 0;
}

void CommandTaskPoolStubC::stop(StopModeT mode)
{
    SysComponentC::stop(mode);
    bool post = false;
    {
        ScopedLockC lock(m_oStubLock);
        bool notStopping = false;
        // Of several stop calls only the first one posts a stop message; a stub in eInit gets
        // none. The lock makes the check of the state and the setting of the flag one step with
        // respect to start.
        post = m_iStateCurrent.load() != eInit && m_bStopping.compare_exchange_strong(notStopping, true);
    }
    if (post && !AddStopMsg()) {
        ScopedLockC lock(m_oStopPendingLock);
        m_bStopPending = true;
    }
}

bool CommandTaskPoolStubC::AddStopMsg()
{
    if (!m_bStopping.load()) {
        SYS_Assert("m_bStopping", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    CommandTaskMessageC msg(allocateCommandTaskMessageId());
    msg.setCmdClient(this);
    msg.setPoolStub(self());
    Param0T param;
    param.value = 1;
    // The arguments are the state change that execute makes, from eBusy (2) to eInit (0), and the
    // event it sets afterwards. The message is itself in the pool when it runs, hence eBusy as the
    // expected state.
    msg.setArguments(param, eBusy, eInit, m_spSyncEvent);
    return AddMsg(msg, true);
}

bool CommandTaskPoolStubC::waitForStop(int timeoutMs)
{
    if (m_spSyncEvent->waitNoException(timeoutMs) == RC_OK) {
        return true;
    }
    SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
    return false;
}

void CommandTaskPoolStubC::execute(Param0T param, int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg)
{
    // An empty command changes nothing here; the execFinished that follows it brings the stub back
    // to idle.
    if (param.value == 0) {
        return;
    }
    if (param.value != 1) {
        SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
        return;
    }
    int expected = p1;
    if (!m_iStateCurrent.compare_exchange_strong(expected, p2)) {
        SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    if (p2 == eInit) {
        if (!m_bStopping.load()) {
            SYS_Assert("m_bStopping", 0, 0, BSS_SOURCE_FILE, __LINE__);
        }
        // Clearing the flag allows a new start. It comes before the event is set, so a thread
        // released from waitForStop already sees the stub in eInit and no longer stopping.
        m_bStopping.store(false);
    }
    if (auto* event = dynamic_cast<MsgObjectT<EventC>*>(msg.get())) {
        event->setEvent();
    } else {
        SYS_Assert("spSyncEvent != __null", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
}

} // namespace BSS::TSK
