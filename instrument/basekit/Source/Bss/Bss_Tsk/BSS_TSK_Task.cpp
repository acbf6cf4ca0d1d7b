/*
 * Runs a subclass's main on a boost thread and maps the life-cycle steps onto that thread. start
 * creates it, and c_main leads into internalMain, which waits for the start gate, registers the
 * task as the thread's own, runs main and finally sets m_bEnded. That flag and the joinable state
 * of the thread object together decide isRunning, on which waitForStop, getId and the destructor
 * check rely. The expected order is stop, then waitForStop, and kill only for a thread that does
 * not end; a task must have ended before it is destroyed.
 */
#include "Bss/Bss_Tsk/BSS_TSK_Task.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Dbg/BSS_DBG_Thread.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Err/BSS_ERR_SourcePath.h"
#include "Bss/Bss_Err/BSS_ERR_Sys.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentVisitor.h"
#include "Bss/Bss_Tsk/BSS_TSK_TaskingException.h"

#include <boost/bind/bind.hpp>
#include <boost/thread/thread.hpp>
#include <boost/thread/tss.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace BSS::TSK {

namespace {

void noCleanup(TaskC*) {}

// The task of the calling thread; the pointer does not own it.
boost::thread_specific_ptr<TaskC>& currentTask()
{
    // By default a thread_specific_ptr deletes its pointer when the thread exits; the empty
    // cleanup function leaves the task to its owner.
    static boost::thread_specific_ptr<TaskC> s_this(&noCleanup);
    return s_this;
}

// A foreign text becomes part of a printf template: its percent signs must stay literal.
std::string escapePercent(const char* text)
{
    std::string escaped;
    for (const char* p = text; *p != '\0'; ++p) {
        escaped += *p;
        if (*p == '%') {
            escaped += '%';
        }
    }
    return escaped;
}

constexpr std::size_t c_uiMinimumStack = 0x4000;

} // namespace

TaskC::TaskC(TaskTypeT type, const std::string& name, bool flag)
    : m_poLog(std::make_unique<BSS::DBG::DbgLogFileC>("Task/" + name)),
      m_poThread(std::make_unique<boost::thread>()), m_bEnded(false), m_iTaskType(type),
      m_iPriorityType(type), m_bFlag(flag), m_bAssertOnKill(true)
{
    // strncpy writes no terminator when the name has 20 characters or more, so the last element is
    // set by hand. Longer names are cut here, while the log gets the full name.
    std::strncpy(m_szName, name.c_str(), c_uiNameLength);
    m_szName[c_uiNameLength] = '\0';
}

TaskC::~TaskC()
{
    // This check comes before the log is reset, because it may still write to it.
    panicIfRunning();
    m_poLog.reset();
    // A thread whose main has ended but was never joined is still joinable, so its handle is given
    // up here.
    if (m_poThread->joinable()) {
        m_poThread->detach();
    }
}

void TaskC::panicIfRunning()
{
    // The qualified call bypasses overrides in subclasses, so the check is the same from any
    // destructor; a time-out of 0 only polls.
    if (!TaskC::waitForStop(0)) {
        m_poLog->logPrintf(BSS::DBG::LEVEL_ERROR,
                           "Task (name='%s', id=%08x) not stopped before destructor call\r\n", m_szName,
                           getId());
        SYS_Panic("W: ~TaskC: not stopped before destructor call\r\n", BSS_PANIC_TYPE, 0, 0, BSS_SOURCE_FILE,
                  __LINE__);
    }
}

// Raises a small request to the minimum, then rounds up to whole pages. With 4096-byte pages, 1000
// becomes 16384, and 20481 becomes (20481 + 4095) / 4096 = 6 pages, or 24576 bytes.
std::size_t TaskC::effectiveStackSize(unsigned int requested)
{
    if (requested == 0) {
        return 0;
    }
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = requested < c_uiMinimumStack ? c_uiMinimumStack : requested;
    return (size + page - 1) / page * page;
}

int TaskC::start(StartModeT mode)
{
    SysComponentC::start(mode);
    if (isRunning()) {
        throw TaskingExceptionC(c_iTaskAlreadyRunning);
    }
    // Cleared before the thread exists; clearing it later could wipe out the end mark of a very
    // short main.
    m_bEnded.store(false);
    boost::thread::attributes attributes;
    const std::size_t stack = effectiveStackSize(TaskMgrC::getInstance().getStackSize(m_iTaskType));
    if (stack != 0) {
        attributes.set_stack_size(stack);
    }
    {
        std::lock_guard<std::mutex> gate(m_oStartGate);
        boost::thread created(attributes, boost::bind(&TaskC::c_main, this));
        // After an earlier run that ended without a join, the old handle is still joinable and is
        // detached before it is replaced.
        if (m_poThread->joinable()) {
            m_poThread->detach();
        }
        *m_poThread = std::move(created);
    }
    m_poLog->logPrintf(BSS::DBG::LEVEL_INFO, "TaskC::start() Starting task: name='%s', handle=%08x\r\n",
                       m_szName, getId());
    applyThreadPriority();
    return 0;
}

// Neither interrupts nor joins the thread: it logs and passes the step to SysComponentC. A caller
// that needs the thread gone must follow with waitForStop.
void TaskC::stop(StopModeT mode)
{
    if (isRunning()) {
        m_poLog->logPrintf(BSS::DBG::LEVEL_INFO, "TaskC::stop() name='%s', id=%08x\r\n", m_szName, getId());
    } else {
        m_poLog->logPrintf(BSS::DBG::LEVEL_FINE,
                           "TaskC::stop() was already stopped or has never been started: name='%s'\r\n",
                           m_szName);
    }
    SysComponentC::stop(mode);
}

void TaskC::throwIfSelfJoin() const
{
    if (isSelf()) {
        throw boost::thread_resource_error(35, "boost thread: trying joining itself");
    }
}

bool TaskC::joinUntil(int timeoutMs)
{
    throwIfSelfJoin();
    return m_poThread->try_join_until(boost::chrono::steady_clock::now() +
                                      boost::chrono::milliseconds(timeoutMs));
}

bool TaskC::waitForStop(int timeoutMs)
{
    // True for a task never started as well as for one whose main has ended. In the second case no
    // join takes place, so the thread object stays joinable.
    if (!isRunning()) {
        return true;
    }
    if (m_poLog->isLogging(BSS::DBG::LEVEL_INFO)) {
        m_poLog->logPrintf(BSS::DBG::LEVEL_INFO,
                           "%4d TaskC::waitForStop() join: name='%s', id=%08x, timeout=%d\r\n", 376, m_szName,
                           getId(), timeoutMs);
    }
    if (timeoutMs < 0) {
        throwIfSelfJoin();
        m_poThread->join();
        return true;
    }
    return joinUntil(timeoutMs);
}

void TaskC::kill(StopModeT mode)
{
    if (!m_poThread->joinable()) {
        SysComponentC::kill(mode);
        return;
    }
    m_poLog->logPrintf(BSS::DBG::LEVEL_ERROR, "TaskC::kill() name='%s', id=%08x\r\n", m_szName, getId());
    if (m_bAssertOnKill) {
        SYS_Assert("!\"Task killed!\"", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    // Only leaves a request; it takes effect as thread_interrupted at the thread's next
    // interruption point, and internalMain treats that as a normal end.
    m_poThread->interrupt();
    throwIfSelfJoin();
    // The thread gets 42 ms to reach an interruption point and finish.
    if (!m_poThread->try_join_until(boost::chrono::steady_clock::now() +
                                    boost::chrono::nanoseconds(42000000))) {
        m_poLog->logPrintf(BSS::DBG::LEVEL_ERROR,
                           "TaskC::friendly kill failed! No interruption point found in task name='%s', "
                           "id=%08x\r\n",
                           m_szName, getId());
        // Fail fast: on Linux this ends the whole process.
        ::pthread_kill(m_poThread->native_handle(), SIGKILL);
        m_poThread->detach();
    }
    SysComponentC::kill(mode);
}

void TaskC::acceptVisitor(SysComponentVisitorC& visitor)
{
    visitor.visitTask(*this);
}

bool TaskC::isRunning() const
{
    // joinable stays true after main has returned, until a join or detach, so the end flag is
    // needed as well.
    return m_poThread->joinable() && !m_bEnded.load();
}

bool TaskC::isSelf() const
{
    return m_poThread->joinable() && m_poThread->get_id() == boost::this_thread::get_id();
}

uint32_t TaskC::getId() const
{
    if (!isRunning()) {
        return 0;
    }
    // Keeps the low 32 bits of the native handle, which makes it a label for logs and not a handle
    // to pass to pthread calls.
    return static_cast<uint32_t>(
        reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(m_poThread->native_handle())));
}

// Changes only the type used for the priority; getTaskType and the stack size of a later start
// still follow the type given at construction.
void TaskC::setPriority(TaskTypeT type)
{
    m_iPriorityType = type;
    applyThreadPriority();
}

void TaskC::applyThreadPriority()
{
    const int priority = TaskMgrC::getInstance().getPriority(m_iPriorityType);
    // A table priority of 0 leaves the thread's scheduling as it is. Without a thread nothing is
    // applied now, but start calls this again.
    if (priority == 0 || !m_poThread->joinable()) {
        return;
    }
    sched_param param{};
    param.sched_priority = priority;
    if (::pthread_setschedparam(m_poThread->native_handle(), SCHED_FIFO, &param) != 0) {
        SYS_Assert("!\"Could not set required priority\"", 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
}

TaskC* TaskC::getSelf()
{
    // Null on a thread that is not running a task's main, such as the main thread.
    return currentTask().get();
}

void TaskC::delay(int ms)
{
    boost::this_thread::sleep_for(boost::chrono::milliseconds(ms));
}

void* TaskC::c_main(void* task)
{
    internalMain(static_cast<TaskC*>(task), 0);
    return nullptr;
}

void TaskC::internalMain(TaskC* task, int)
{
    {
        // Taken and released at once, just to wait until start has stored the thread object; getId
        // and isSelf read that object from here on.
        std::lock_guard<std::mutex> gate(task->m_oStartGate);
    }
    if (currentTask().get() != task) {
        currentTask().reset(task);
    }
    BSS::DBG::Thread::setThisTasksName(task->m_szName);
    try {
        if (task->m_poLog->isLogging(BSS::DBG::LEVEL_INFO)) {
            int stackMarker = 0;
            task->m_poLog->logPrintf(BSS::DBG::LEVEL_INFO,
                                     "TaskC::c_main() begin: name='%s', id=0x%08x/%d, stack=0x%08x\r\n",
                                     task->m_szName, task->getId(), static_cast<int>(task->getId()),
                                     static_cast<unsigned int>(reinterpret_cast<uintptr_t>(&stackMarker)));
        }
        // The inner try catches only the interruption, so a killed task still logs its end; other
        // exceptions go on to the outer handlers.
        try {
            task->main();
        } catch (const boost::thread_interrupted&) {
            // kill() asked the thread to end.
        }
        if (task->m_poLog->isLogging(BSS::DBG::LEVEL_INFO)) {
            task->m_poLog->logPrintf(BSS::DBG::LEVEL_INFO, "TaskC::c_main() end: name='%s', id=0x%08x/%d\r\n",
                                     task->m_szName, task->getId(), static_cast<int>(task->getId()));
        }
    } catch (const std::exception& e) {
        task->m_poLog->logPrintf(BSS::DBG::LEVEL_ERROR, "TaskC::c_main() exception: name='%s', msg='%s'\r\n",
                                 task->m_szName, e.what());
        // The text serves as a printf template in which the two %d take the zeros passed below. An
        // exception text such as "50% full" therefore goes in as "50%% full".
        const std::string text = std::string("TaskC/main(): exception caught! ") +
                                 "(what=" + escapePercent(e.what()) + "," + "param1 = %d, param2 = %d)";
        SYS_Panic(text.c_str(), BSS_PANIC_TYPE, 0, 0, BSS_SOURCE_FILE, __LINE__);
    } catch (...) {
        task->m_poLog->logPrintf(BSS::DBG::LEVEL_ERROR, "TaskC::c_main() unknown exception: name='%s'\r\n",
                                 task->m_szName);
        SYS_Panic("TaskC/main(): throw (...) caught!", BSS_PANIC_TYPE, 0, 0, BSS_SOURCE_FILE, __LINE__);
    }
    BSS::DBG::Thread::setThisTasksName(nullptr);
    // release empties the slot without running the cleanup function, so getSelf gives null from
    // here on.
    currentTask().release();
    // The last touch of the task: after this its owner may join and destroy it.
    task->m_bEnded.store(true);
}

void TaskC::internalMainWithDumpSupport(TaskC*, int)
{
    SYS_Assert("false", 0, 0, BSS_SOURCE_FILE, __LINE__);
}

void TaskC::handleInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int, unsigned int)
{
    SYS_Assert("!\"Invalid parameter handler called!\"", 0, 0, BSS_SOURCE_FILE, __LINE__);
}

} // namespace BSS::TSK
