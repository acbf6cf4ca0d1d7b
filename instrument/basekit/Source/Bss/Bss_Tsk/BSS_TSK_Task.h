#pragma once

#include "BSS_TSK_TskMgr.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace boost {
class thread;
}

namespace BSS::DBG {
class DbgLogFileC;
}

namespace BSS::TSK {

// One operating-system thread as a life-cycle component. A subclass supplies the body (main); the task
// type chosen at construction selects the thread's priority and stack size. main must return by itself
// after stop; kill interrupts the thread at its next interruption point (waits, delay, joins).
class TaskC : public SysComponentC
{
public:
    static constexpr int c_iTaskAlreadyRunning = 0x3101004;
    static constexpr std::size_t c_uiNameLength = 20;

    TaskC(TaskTypeT type, const std::string& name, bool flag);
    ~TaskC() override;

    int start(StartModeT mode) override;
    void stop(StopModeT mode) override;
    bool waitForStop(int timeoutMs) override;
    void kill(StopModeT mode) override;
    void acceptVisitor(SysComponentVisitorC& visitor) override;

    bool isRunning() const;
    bool isSelf() const;
    const char* getName() const { return m_szName; }
    uint32_t getId() const;
    TaskTypeT getTaskType() const { return m_iTaskType; }
    bool getConstructionFlag() const { return m_bFlag; }

    void setPriority(TaskTypeT type);
    void applyThreadPriority();
    void setAssertOnKill(bool assertOnKill) { m_bAssertOnKill = assertOnKill; }

    static TaskC* getSelf();
    static void delay(int ms);
    static void* c_main(void* task);
    static void internalMain(TaskC* task, int);
    static void internalMainWithDumpSupport(TaskC* task, int);
    static void handleInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                                       unsigned int);

    // The stack a table entry gives: at least 0x4000 bytes, in whole pages; 0 keeps the default.
    static std::size_t effectiveStackSize(unsigned int requested);

protected:
    virtual void main() = 0;
    // Destroying a task whose thread still runs is fatal; subclasses check before they tear down what
    // the thread may still use.
    void panicIfRunning();

    std::unique_ptr<BSS::DBG::DbgLogFileC> m_poLog;

private:
    bool joinUntil(int timeoutMs);
    void throwIfSelfJoin() const;

    std::unique_ptr<boost::thread> m_poThread;
    // Held by start until the thread object is stored, so the new thread never sees it half-set.
    std::mutex m_oStartGate;
    std::atomic<bool> m_bEnded;
    TaskTypeT m_iTaskType;
    TaskTypeT m_iPriorityType;
    char m_szName[c_uiNameLength + 1];
    bool m_bFlag;
    bool m_bAssertOnKill;
};

} // namespace BSS::TSK
