#pragma once

#include "Bss/Bss_Tsk/BSS_TSK_Command.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandQueue.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTaskPool.h"
#include "Bss/Bss_Tsk/BSS_TSK_Event.h"
#include "Bss/Bss_Tsk/BSS_TSK_MsgObject.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_Subject.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponent.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>

namespace BSS::DBG {
class DbgLogFileC;
}

namespace BSS::TSK {

// A logical command task on a shared pool: the same bounded two-priority queue as a command task, handed
// to the pool one message at a time, so that a stub's messages run one after another in queue order.
// Must be owned by a boost::shared_ptr: its messages carry weak references to it.
class CommandTaskPoolStubC : public CommandTaskI, public SmartCommandC, public SysComponentC
{
public:
    enum StateT { eInit = 0, eBusy = 2, eIdle = 3 };

    CommandTaskPoolStubC(const std::string& name, CommandTaskPoolI* pool, int spare, int maxMsgCount,
                         bool noPriorities, bool spareFlag);
    ~CommandTaskPoolStubC() override;

    using CommandQueueI::requestExecution;
    int requestExecution(Param0T param, CommandC* client, int p1, int p2,
                         const boost::shared_ptr<MsgObjectI>& msg) override;
    int requestExecution(Param0T param, const boost::weak_ptr<SmartCommandC>& client, int p1, int p2,
                         const boost::shared_ptr<MsgObjectI>& msg) override;
    int allocateCommandTaskMessageId() override { return ++m_iLastRequestId; }
    int AddNewMsg(const CommandTaskMessageC& msg, bool highPriority) override;
    SubjectC& getOverflowSubject() override { return m_oOverflowSubject; }
    int getQueueSize() override;
    bool isPoolDisabled() override;
    BSS::DBG::DbgLogFileC* getLogger() override { return m_poLog.get(); }
    int AddNewTimerMsg(CommandTaskMessageC& msg, bool highPriority) override;

    int start(StartModeT mode) override;
    void stop(StopModeT mode) override;
    bool waitForStop(int timeoutMs) override;
    // The stub's own state messages, run by a pool thread.
    void execute(Param0T param, int p1, int p2, const boost::shared_ptr<MsgObjectI>& msg) override;

    virtual int GetTaskQueueSize() { return m_iMsgCount.load(); }
    virtual bool ReadTaskFromQueue(CommandTaskMessageC& msg);
    virtual bool WriteTaskToQueue(const CommandTaskMessageC& msg, bool highPriority);
    virtual void ClearTaskQueue();

    bool AddMsg(const CommandTaskMessageC& msg, bool highPriority);
    bool ExecPendingMessages();
    void execFinished(int id);
    bool AddStopMsg();
    int getStubState() const { return m_iStateCurrent.load(); }

private:
    boost::weak_ptr<CommandTaskPoolStubC> self();

    CommandTaskPoolI* m_pPool;
    int m_iSpare;
    std::atomic<int> m_iStateCurrent;
    std::atomic<bool> m_bStopping;
    std::atomic<int> m_iLastRequestId;
    int m_iMaxMsgCountCopy;
    MutexC m_oStubLock;
    std::deque<CommandTaskMessageC> m_oHigh;
    std::deque<CommandTaskMessageC> m_oLow;
    std::atomic<int> m_iMsgCount;
    int m_iMaxMsgCount;
    bool m_bNoPriorities;
    bool m_bSpareFlag;
    SubjectC m_oOverflowSubject;
    std::unique_ptr<BSS::DBG::DbgLogFileC> m_poLog;
    boost::shared_ptr<MsgObjectT<EventC>> m_spSyncEvent;
    MutexC m_oStopPendingLock;
    bool m_bStopPending;
};

} // namespace BSS::TSK
