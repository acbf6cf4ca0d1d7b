#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_CommandQueue.h"
#include "Bss/Bss_Tsk/BSS_TSK_Event.h"
#include "Bss/Bss_Tsk/BSS_TSK_MessageQueue.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"
#include "Bss/Bss_Tsk/BSS_TSK_Task.h"
#include "Bss/Bss_Uti/BSS_UTI_EventNotify.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include <atomic>
#include <memory>

namespace BSS::TSK {

class ObserverC;

// A worker thread with a bounded two-priority queue. A post takes one short lock among posters; the
// worker takes messages without it and runs high-priority ones before low-priority ones, each in posting
// order. A full queue refuses posts until the worker has drained it and reported the overflow.
class CommandTaskC : public TaskC, public CommandTaskI
{
public:
    CommandTaskC(TaskTypeT type, const std::string& name, int maxMsgCount, int commandQueueTimeoutMs,
                 bool flag);
    ~CommandTaskC() override;

    int start(StartModeT mode) override;
    void stop(StopModeT mode) override;

    // Runs fn on the worker and waits for it; RC_FAILED when the task stopped without running it.
    // Must not be called on the worker itself.
    int requestExecutionAndWait(boost::function<void()> fn);

    SubjectC& getOverflowSubject() override { return m_oOverflowSubject; }
    virtual SubjectC& getStopSubject() { return m_oStopSubject; }
    int getQueueSize() override { return queuedCount(); }
    bool isPoolDisabled() override { return false; }
    int allocateCommandTaskMessageId() override { return m_oQueue.allocateRequestId(); }
    BSS::DBG::DbgLogFileC* getLogger() override { return m_poLog.get(); }
    int AddNewTimerMsg(CommandTaskMessageC& msg, bool highPriority) override;
    int AddNewMsg(const CommandTaskMessageC& msg, bool highPriority) override;
    using CommandQueueI::requestExecution;
    // Moves fn straight into the queue, where the worker runs it.
    int requestExecution(boost::function<void()> fn) override;

    void attachTimeoutObserver(ObserverC* observer);
    void detachTimeoutObserver(ObserverC* observer);

    void setCommandQueueTimeout(int ms) { m_iCommandQueueTimeout.store(ms); }
    void setExecuteQueueBeforeStop(bool executeFirst) { m_bExecuteQueueBeforeStop.store(executeFirst); }
    bool getExecuteQueueBeforeStop() const { return m_bExecuteQueueBeforeStop.load(); }
    void setQueueOverflowMessage(const ::StringC& text);
    void setQueueOverflowEvent(BSS::UTI::EventIdType id) { m_oQueueOverflowEvent = id; }
    int getMaxMsgCount() const { return m_iMaxMsgCount; }

protected:
    void main() override;
    // Called on every queue time-out; subclasses override it.
    virtual void commandQueueTimeout() {}

private:
    // Messages accepted and not yet taken by the worker.
    int queuedCount() const { return m_oQueue.size(); }
    void processMessages();
    // Looks for a post for a few microseconds; true when one came.
    bool awaitPostBriefly() const;
    void processAllPendingMessages(bool& leave);
    void processTimeoutOnWaitForMessage();
    void retryStopPost();
    void logAdding(int id);
    // A post that found the queue full: marks the overflow and logs it; RC_FAILED.
    int refuseFull();
    // After a record is filled: wakes a waiting worker and reports the fill level crossing half.
    void afterPost();
    void runCurrentMessage();
    void reportOverflow();

    // The worker writes it for every message it takes out of the queue: off the line of the interface a
    // post calls through.
    alignas(64) CommandTaskMessageC m_oCurrentMsg;
    // Whether m_oCurrentMsg holds a message taken out of the queue since the last clear.
    bool m_bCurrentMsgHeld;
    std::atomic<int> m_iCommandQueueTimeout;
    SubjectC m_oOverflowSubject;
    SubjectC m_oStopSubject;
    std::unique_ptr<SubjectC> m_poTimeoutSubject;
    // The message count, the request ids and the two FIFOs.
    MessageQueueC m_oQueue;
    // What every post reads, on a line of its own: written only on an overflow, a change of level or
    // when the worker is about to wait.
    alignas(64) const int m_iMaxMsgCount;
    std::atomic<bool> m_bOverflow;
    // Set while the worker is about to wait: only then does a post pay for the wake-up.
    std::atomic<bool> m_bWorkerWaiting;
    std::atomic<int> m_iPreviousLevel;
    // The worker's wait writes the event: off the line above.
    alignas(64) EventC m_oWakeUp;
    std::atomic<bool> m_bStopping;
    std::atomic<bool> m_bExecuteQueueBeforeStop;
    ::StringC m_oQueueOverflowMessage;
    BSS::UTI::EventIdType m_oQueueOverflowEvent;
    std::atomic<int> m_iLastStopPostResult;
    MutexC m_oSettingsLock;
};

} // namespace BSS::TSK
