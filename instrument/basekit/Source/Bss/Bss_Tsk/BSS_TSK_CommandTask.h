#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_CommandQueue.h"
#include "Bss/Bss_Tsk/BSS_TSK_Event.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_NodePool.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"
#include "Bss/Bss_Tsk/BSS_TSK_Task.h"
#include "Bss/Bss_Uti/BSS_UTI_EventNotify.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include <atomic>
#include <memory>

namespace BSS::TSK {

class ObserverC;

// A worker thread with a bounded two-priority queue. Posters on any thread push without a lock; the
// worker takes every waiting message at once and runs high-priority ones before low-priority ones, each
// in posting order. A full queue refuses posts until the worker has drained it and reported the overflow.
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
    int allocateCommandTaskMessageId() override { return ++m_iLastRequestId; }
    BSS::DBG::DbgLogFileC* getLogger() override { return m_poLog.get(); }
    int AddNewTimerMsg(CommandTaskMessageC& msg, bool highPriority) override;
    int AddNewMsg(const CommandTaskMessageC& msg, bool highPriority) override;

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
    struct QueuedMessageC
    {
        bool highPriority = false;
        CommandTaskMessageC msg;
    };
    using QueueNodeC = NodePoolT<QueuedMessageC>::NodeT;

    // Messages accepted and not yet taken by the worker.
    int queuedCount() const
    {
        return static_cast<int>(m_uPostedCount.load() - m_uTakenCount.load(std::memory_order_acquire));
    }
    void processMessages();
    // Looks for a post for a few microseconds; true when one came.
    bool awaitPostBriefly() const;
    void processAllPendingMessages(bool& leave);
    void processTimeoutOnWaitForMessage();
    void retryStopPost();
    bool GetNextMsg();
    void runCurrentMessage();
    void reportOverflow();
    void recycle(QueueNodeC* node);
    void returnRecycled();
    static void clearChain(QueueNodeC* node);

    CommandTaskMessageC m_oCurrentMsg;
    std::atomic<int> m_iCommandQueueTimeout;
    SubjectC m_oOverflowSubject;
    SubjectC m_oStopSubject;
    std::unique_ptr<SubjectC> m_poTimeoutSubject;
    // What posters write, on a cache line of its own, apart from what only the worker touches.
    alignas(64) std::atomic<QueueNodeC*> m_pIncoming;
    alignas(64) QueueNodeC* m_pHighHead;
    QueueNodeC* m_pHighTail;
    QueueNodeC* m_pLowHead;
    QueueNodeC* m_pLowTail;
    // Nodes the worker has emptied, given back to the pool a batch at a time.
    QueueNodeC* m_pRecycledHead;
    QueueNodeC* m_pRecycledTail;
    int m_iRecycledCount;
    NodePoolT<QueuedMessageC> m_oNodePool;
    // The message count is posted minus taken: each side writes its own counter, and the worker's is a
    // plain store, so taking a message does not wait for the posters' cache line.
    alignas(64) std::atomic<unsigned> m_uPostedCount;
    // Written by posters only, so it shares their counter's line.
    std::atomic<int> m_iLastRequestId;
    alignas(64) std::atomic<unsigned> m_uTakenCount;
    // From here on what a post reads, off the lines the counters bounce on.
    alignas(64) const int m_iMaxMsgCount;
    EventC m_oWakeUp;
    // Set while the worker is about to wait: only then does a post pay for the wake-up.
    std::atomic<bool> m_bWorkerWaiting;
    std::atomic<bool> m_bOverflow;
    std::atomic<int> m_iPreviousLevel;
    std::atomic<bool> m_bStopping;
    std::atomic<bool> m_bExecuteQueueBeforeStop;
    ::StringC m_oQueueOverflowMessage;
    BSS::UTI::EventIdType m_oQueueOverflowEvent;
    std::atomic<int> m_iLastStopPostResult;
    MutexC m_oQueueLock;
    MutexC m_oSettingsLock;
};

} // namespace BSS::TSK
