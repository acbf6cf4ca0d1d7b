#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_CpuRelax.h"
#include "Bss/Bss_Tsk/BSS_TSK_ExecutionWaiter.h"
#include "Bss/Bss_Tsk/BSS_TSK_ScopedLock.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace BSS::TSK {

namespace {

constexpr int c_iQueueOverflowTextEvent = 0x20DC;
constexpr int c_iQueueOverflowMessageEvent = 0x2119;
// How long an idle worker looks for a next post before it sleeps on the event.
constexpr int c_iIdleSpinMicroseconds = 5;

// Lets a function that is still queued after requestExecutionAndWait returned find that its waiter is
// gone: the waiter is reached only through this link, which the caller cuts before returning.
struct WaiterLinkC
{
    std::mutex mutex;
    GenericSyncExecutionWaiterC* waiter = nullptr;
};

} // namespace

CommandTaskC::CommandTaskC(TaskTypeT type, const std::string& name, int maxMsgCount,
                           int commandQueueTimeoutMs, bool flag)
    : TaskC(type, name, flag), m_bCurrentMsgHeld(false), m_iCommandQueueTimeout(commandQueueTimeoutMs),
      m_oOverflowSubject(0), m_oStopSubject(SubjectC::SP_SynchronObserverAllowed),
      m_poTimeoutSubject(nullptr), m_oQueue(maxMsgCount), m_iMaxMsgCount(maxMsgCount), m_bOverflow(false),
      m_bWorkerWaiting(false), m_iPreviousLevel(0), m_oWakeUp(false, false), m_bStopping(false),
      m_bExecuteQueueBeforeStop(false), m_oQueueOverflowEvent(0), m_iLastStopPostResult(RC_FAILED)
{
    if (m_poLog == nullptr) {
        SYS_Assert("m_poLog != __null", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
}

CommandTaskC::~CommandTaskC()
{
    panicIfRunning();
    m_poTimeoutSubject.reset();
    // The queue frees the messages still queued without running them.
}

int CommandTaskC::start(StartModeT mode)
{
    m_poLog->logPrintf(BSS::DBG::LEVEL_FINE, "[BSS::TSK::CommandTaskC] start entry\n");
    m_bStopping.store(false);
    return TaskC::start(mode);
}

void CommandTaskC::stop(StopModeT mode)
{
    m_poLog->logPrintf(BSS::DBG::LEVEL_FINE, "[BSS::TSK::CommandTaskC] stop entry\n");
    CommandTaskMessageC stopMsg(allocateCommandTaskMessageId());
    m_poLog->logPrintf(BSS::DBG::LEVEL_FINE, "[BSS::TSK::CommandTaskC] Adding stop request (CmdReqId:%d)\n",
                       stopMsg.getCmdReqId());
    // Low priority lets everything posted before run first; high priority overtakes it.
    const int posted = AddNewMsg(stopMsg, !m_bExecuteQueueBeforeStop.load());
    m_iLastStopPostResult.store(posted);
    m_bStopping.store(true);
    if (posted != RC_OK) {
        // The worker posts it again once the queue is open; wake it in case it sleeps without a limit.
        m_oWakeUp.setEvent();
    }
    TaskC::stop(mode);
}

void CommandTaskC::retryStopPost()
{
    if (m_bStopping.load() && m_iLastStopPostResult.load() != RC_OK) {
        CommandTaskMessageC stopMsg(allocateCommandTaskMessageId());
        m_iLastStopPostResult.store(AddNewMsg(stopMsg, !m_bExecuteQueueBeforeStop.load()));
    }
}

void CommandTaskC::setQueueOverflowMessage(const ::StringC& text)
{
    ScopedLockC lock(m_oSettingsLock);
    m_oQueueOverflowMessage = text;
}

void CommandTaskC::attachTimeoutObserver(ObserverC* observer)
{
    ScopedLockC lock(m_oSettingsLock);
    if (m_poTimeoutSubject == nullptr) {
        m_poTimeoutSubject = std::make_unique<SubjectC>(SubjectC::SP_SynchronObserverAllowed);
    }
    m_poTimeoutSubject->attach(observer);
}

void CommandTaskC::detachTimeoutObserver(ObserverC* observer)
{
    ScopedLockC lock(m_oSettingsLock);
    if (m_poTimeoutSubject != nullptr) {
        m_poTimeoutSubject->detach(observer);
    }
}

int CommandTaskC::AddNewTimerMsg(CommandTaskMessageC& msg, bool highPriority)
{
    m_poLog->logPrintf(BSS::DBG::LEVEL_FINE,
                       "[BSS::TSK::CommandTaskC] Adding TimerMsg (CmdReqId:%d /%s prio)\n", msg.getCmdReqId(),
                       highPriority ? "high" : "low");
    return AddNewMsg(msg, highPriority);
}

void CommandTaskC::logAdding(int id)
{
    if (m_poLog->isLogging(BSS::DBG::LEVEL_FINE)) {
        m_poLog->logPrintf(BSS::DBG::LEVEL_FINE, "[BSS::TSK::CommandTaskC] Adding commandMsg (CmdReqId:%d)\n",
                           id);
    }
}

int CommandTaskC::AddNewMsg(const CommandTaskMessageC& msg, bool highPriority)
{
    logAdding(msg.getCmdReqId());
    if (m_bOverflow.load()) {
        return RC_FAILED;
    }
    const MessageQueueC::ShapeT shape = MessageQueueC::shapeOf(msg);
    MessageQueueC::RecordC* record = m_oQueue.claim(shape, highPriority);
    if (record == nullptr) {
        return refuseFull();
    }
    // Copied after the lock: posters fill their records side by side.
    MessageQueueC::fill(record, shape, msg);
    afterPost();
    return RC_OK;
}

int CommandTaskC::requestExecution(boost::function<void()> fn)
{
    // A FINE line names the message before it is queued, and a queue in overflow refuses it: both go the
    // way of any message.
    if (fn.empty() || m_bOverflow.load() || m_poLog->isLogging(BSS::DBG::LEVEL_FINE)) {
        return CommandQueueI::requestExecution(std::move(fn));
    }
    if (!m_oQueue.post(std::move(fn), false)) {
        return refuseFull();
    }
    afterPost();
    return RC_OK;
}

int CommandTaskC::refuseFull()
{
    m_bOverflow.store(true);
    if (m_poLog->isLogging(BSS::DBG::LEVEL_FATAL)) {
        const ::StringC name(getName());
        ::StringC text;
        text.Format(L"Message queue full. Task '%S', size = %ld, maxMsgCount = %ld",
                    static_cast<const wchar_t*>(name), static_cast<long>(queuedCount()),
                    static_cast<long>(m_iMaxMsgCount));
        m_poLog->logPrintf(BSS::DBG::LEVEL_FATAL, "%S\n", static_cast<const wchar_t*>(text));
    }
    m_poLog->logPrintf(BSS::DBG::LEVEL_ERROR, "AddNewMsg DumpMessageQueue, task=%s\n", getName());
    return RC_FAILED;
}

void CommandTaskC::afterPost()
{
    // Pairs with the worker's announce-then-look in processMessages: either it sees this record or
    // this post sees it waiting.
    if (m_bWorkerWaiting.load() && m_bWorkerWaiting.exchange(false)) {
        m_oWakeUp.setEvent();
    }

    // Read after the fill: the fill's full fence would otherwise wait for this fetch from the worker's
    // line before the worker could see the record.
    const int count = queuedCount();
    const int level = count * 100 / m_iMaxMsgCount;
    const int previous = m_iPreviousLevel.load();
    if ((level >= 50 && previous < 50) || (level < 50 && previous >= 50)) {
        m_poLog->logPrintf(BSS::DBG::LEVEL_WARN,
                           "Task '%s': Message queue level %ld%% (%ld/%lu)(old %ld%%)!\n", getName(),
                           static_cast<long>(level), static_cast<long>(queuedCount()),
                           static_cast<unsigned long>(m_iMaxMsgCount), static_cast<long>(previous));
    }
    if (level != previous) {
        // Stored only on a change: a store on every post would bounce the line between posters.
        m_iPreviousLevel.store(level);
    }
}

void CommandTaskC::main()
{
    processMessages();
}

void CommandTaskC::processMessages()
{
    // Once per run, for the stop message of a run before: within the run, a failed take clears it, and
    // a worker back from a post looks for the next one the sooner.
    m_oCurrentMsg.clear();
    m_bCurrentMsgHeld = false;
    bool leave = false;
    while (!leave) {
        const int timeout = m_bOverflow.load() ? 0 : m_iCommandQueueTimeout.load();
        if (timeout != 0 && awaitPostBriefly()) {
            processAllPendingMessages(leave);
            continue;
        }
        m_bWorkerWaiting.store(true);
        if (m_oQueue.hasMessage()) {
            m_bWorkerWaiting.store(false);
            processAllPendingMessages(leave);
            continue;
        }
        const int woken = m_oWakeUp.waitNoException(timeout);
        m_bWorkerWaiting.store(false);
        if (woken == RC_OK) {
            processAllPendingMessages(leave);
        } else {
            processTimeoutOnWaitForMessage();
        }
    }
    m_oStopSubject.notify(0, 0, boost::shared_ptr<MsgObjectI>());
}

bool CommandTaskC::awaitPostBriefly() const
{
    // With more than one core, a post that follows within a few microseconds is taken without the sleep
    // and wake-up (system calls and a thread switch on both sides) that waiting for the event costs.
    static const bool multiCore = std::thread::hardware_concurrency() > 1;
    if (!multiCore) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(c_iIdleSpinMicroseconds);
    do {
        for (int i = 0; i < 16; ++i) {
            if (m_oQueue.hasMessage()) {
                return true;
            }
            BSS::TSK::cpuRelax();
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void CommandTaskC::processAllPendingMessages(bool& leave)
{
    // No lock: only the worker takes messages.
    for (;;) {
        // A plain function runs in its queue record; with FINE logging on it is taken out like any other
        // message, for the lines that name it.
        const bool fine = m_poLog->isLogging(BSS::DBG::LEVEL_FINE);
        const MessageQueueC::TakeT taken = m_oQueue.takeOrRun(m_oCurrentMsg, !fine);
        // The worker leaves only when it takes the stop message: leaving on an empty queue would lose
        // work posted a moment later and leave the stop message queued for the next start.
        if (taken == MessageQueueC::TAKE_NONE) {
            if (m_bCurrentMsgHeld) {
                // What the last message holds is not kept while the worker waits.
                m_oCurrentMsg.clear();
                m_bCurrentMsgHeld = false;
            }
            retryStopPost();
            return;
        }
        retryStopPost();
        if (taken == MessageQueueC::TAKE_RAN) {
            continue;
        }
        m_bCurrentMsgHeld = true;
        if (fine) {
            m_poLog->logPrintf(BSS::DBG::LEVEL_FINE,
                               "[BSS::TSK::CommandTaskC] pop queue (CmdReqId:%d), %d messages used\n",
                               m_oCurrentMsg.getCmdReqId(), queuedCount());
        }
        if (m_oCurrentMsg.isStopMessage()) {
            if (fine) {
                m_poLog->logPrintf(
                    BSS::DBG::LEVEL_FINE,
                    "[BSS::TSK::CommandTaskC] execute (CmdReqId:%d) stop command, leaving loop\n",
                    m_oCurrentMsg.getCmdReqId());
            }
            leave = true;
            return;
        }
        runCurrentMessage();
    }
}

void CommandTaskC::runCurrentMessage()
{
    if (!m_poLog->isLogging(BSS::DBG::LEVEL_FINE)) {
        m_oCurrentMsg.execute();
        return;
    }
    const std::string className = m_oCurrentMsg.getCallbackClassName();
    m_poLog->logPrintf(BSS::DBG::LEVEL_FINE,
                       "[BSS::TSK::CommandTaskC] execute   (CmdReqId:%d) entry: CmdClientType=%s\n",
                       m_oCurrentMsg.getCmdReqId(), className.c_str());
    const auto begin = std::chrono::steady_clock::now();
    m_oCurrentMsg.execute();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
            .count();
    m_poLog->logPrintf(BSS::DBG::LEVEL_FINE,
                       "[BSS::TSK::CommandTaskC] execute   (CmdReqId:%d) exit:  CmdClientType=%s, %d ms\n",
                       m_oCurrentMsg.getCmdReqId(), className.c_str(), static_cast<int>(ms));
}

void CommandTaskC::processTimeoutOnWaitForMessage()
{
    m_poLog->logPrintf(BSS::DBG::LEVEL_FINEST, "[BSS::TSK::CommandTaskC] timeout occurred\n");
    if (m_bOverflow.load()) {
        m_bOverflow.store(false);
        reportOverflow();
        // The queue is open again: a stop that found it full can be queued now, behind or ahead of
        // what was posted meanwhile as executeQueueBeforeStop asks.
        retryStopPost();
    }
    commandQueueTimeout();
    SubjectC* timeoutSubject = nullptr;
    {
        ScopedLockC lock(m_oSettingsLock);
        timeoutSubject = m_poTimeoutSubject.get();
    }
    if (timeoutSubject != nullptr) {
        timeoutSubject->notify(0, 0, boost::shared_ptr<MsgObjectI>());
    }
}

void CommandTaskC::reportOverflow()
{
    m_oOverflowSubject.notify(0, 0, boost::shared_ptr<MsgObjectI>());
    ::StringC message;
    {
        ScopedLockC lock(m_oSettingsLock);
        message = m_oQueueOverflowMessage;
    }
    if (m_oQueueOverflowEvent != 0) {
        BSS::UTI::EventNotifyC::Send(m_oQueueOverflowEvent);
    } else if (message.IsEmpty()) {
        const ::StringC name(getName());
        ::StringC text;
        text.Format(L"Message queue full. Task '%S', maxMsgCount = %ld", static_cast<const wchar_t*>(name),
                    static_cast<long>(m_iMaxMsgCount));
        BSS::UTI::EventNotifyC::Send(c_iQueueOverflowTextEvent, text);
    } else {
        BSS::UTI::EventNotifyC::Send(c_iQueueOverflowMessageEvent, message);
    }
}

int CommandTaskC::requestExecutionAndWait(boost::function<void()> fn)
{
    if (fn.empty()) {
        return RC_INVALID_PARAM;
    }
    GenericSyncExecutionWaiterC waiter(*this, fn);
    const boost::shared_ptr<WaiterLinkC> link = boost::make_shared<WaiterLinkC>();
    link->waiter = &waiter;
    const int posted = requestExecution([link]() {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->waiter != nullptr) {
            link->waiter->run();
            link->waiter->setExecuted();
        }
    });
    if (posted != RC_OK) {
        return posted;
    }
    waiter.wait(-1);
    {
        // A function that is running now finishes first; one that runs later finds no waiter.
        std::lock_guard<std::mutex> lock(link->mutex);
        link->waiter = nullptr;
    }
    return waiter.isExecuted() ? RC_OK : RC_FAILED;
}

} // namespace BSS::TSK
