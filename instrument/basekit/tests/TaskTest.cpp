/*
 * Exercises TaskC as a thread that is started, joined, killed and started again, then the table of
 * task types behind TaskMgrC, and finally the misuse that ends the process. FunctionTask runs a
 * lambda as the task's body, and results are passed back through variables captured by reference,
 * so a test joins the task before it relies on them. Bodies that must stay alive loop on a release
 * flag, which the test has to set before its final wait. The last three tests run in child
 * processes and match their exit signal or error output.
 */
#include "testsupport/LogCapture.h"
#include "testsupport/Wait.h"

#include "BSS_TSK_TskMgr.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "Bss/Bss_Dbg/BSS_DBG_Thread.h"
#include "Bss/Bss_Tsk/BSS_TSK_Task.h"
#include "Bss/Bss_Tsk/BSS_TSK_TaskingException.h"

#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using testsupport::CaptureScope;
using testsupport::waitUntil;
using namespace BSS::TSK;
using BSS::DBG::LEVEL_ERROR;

namespace {

// A task whose body is given by the test.
class FunctionTask : public TaskC
{
public:
    // The body receives the task itself, so a lambda can call its methods without capturing a
    // variable that is still being initialised.
    FunctionTask(TaskTypeT type, const std::string& name, std::function<void(FunctionTask&)> body)
        : TaskC(type, name, false), m_body(std::move(body))
    {
    }
    // Joins here and not in the base class: the thread uses m_body, which is gone by the time
    // TaskC's destructor runs, and that destructor panics on a running task. A body that never
    // returns blocks this call for ever.
    ~FunctionTask() override
    {
        if (isRunning()) {
            waitForStop(-1);
        }
    }

protected:
    void main() override { m_body(*this); }

private:
    std::function<void(FunctionTask&)> m_body;
};

} // namespace

TEST(Task, RunsItsBodyAsAThreadAndIsJoined)
{
    std::atomic<TaskC*> self{nullptr};
    std::atomic<bool> isTask{false};
    // A plain string is enough because it is read only after waitForStop has joined the thread
    // that writes it.
    std::string threadName;
    FunctionTask task(3, "RunsBody", [&](FunctionTask& t) {
        self = TaskC::getSelf();
        isTask = BSS::DBG::Thread::isThisThreadATask();
        threadName = BSS::DBG::Thread::getName();
        EXPECT_TRUE(t.isSelf());
        EXPECT_NE(0u, t.getId());
    });
    EXPECT_EQ(nullptr, TaskC::getSelf());
    // The id is 0 whenever no thread exists, before the start and again after the join.
    EXPECT_EQ(0u, task.getId());
    EXPECT_TRUE(task.waitForStop(0)) << "never started";
    task.start(0);
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_RUNNING, task.getSysComponentState());
    EXPECT_TRUE(task.waitForStop(-1));
    EXPECT_EQ(&task, self.load());
    EXPECT_TRUE(isTask);
    EXPECT_EQ("RunsBody", threadName);
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(0u, task.getId());

    // A task can be started again after it has ended.
    self = nullptr;
    // self was reset first, so finding the task's address in it again proves that the body ran a
    // second time.
    task.start(0);
    EXPECT_TRUE(task.waitForStop(-1));
    EXPECT_EQ(&task, self.load());
}

TEST(Task, KeepsTwentyCharactersOfItsNameAndLogsUnderTheWholeName)
{
    // 25 characters: getName keeps the first 20, A to T, while the logger is registered under all
    // 25.
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    FunctionTask task(0, name, [](FunctionTask&) {});
    EXPECT_STREQ("ABCDEFGHIJKLMNOPQRST", task.getName());
    std::vector<std::string> loggers;
    BSS::DBG::DbgLogMgrC::getInstance()->getRegisteredLogs(loggers);
    EXPECT_NE(loggers.end(), std::find(loggers.begin(), loggers.end(), "Task/" + name));
}

TEST(Task, StartingARunningTaskThrows)
{
    std::atomic<bool> release{false};
    FunctionTask task(0, "StartTwice", [&](FunctionTask&) {
        while (!release) {
            TaskC::delay(1);
        }
    });
    task.start(0);
    try {
        task.start(0);
        ADD_FAILURE() << "no exception";
    } catch (const TaskingExceptionC& e) {
        // The second start must fail without disturbing the thread already running, which the
        // waits below still find alive.
        EXPECT_EQ(0x3101004, e.getCode());
    }
    // A limit of 0 only asks for the current state; 20 really waits, then gives up and leaves the
    // task running.
    EXPECT_FALSE(task.waitForStop(0));
    EXPECT_FALSE(task.waitForStop(20)) << "the join gives up after its time-out";
    // Without this the body would loop on, and the destructor's unlimited wait would never return.
    release = true;
    EXPECT_TRUE(task.waitForStop(60000));
}

TEST(Task, KillEndsATaskBlockedInDelay)
{
    CaptureScope capture("SystemErrorLogger", LEVEL_ERROR);
    std::atomic<bool> entered{false};
    FunctionTask task(0, "KillDelay", [&](FunctionTask&) {
        entered = true;
        TaskC::delay(60000);
    });
    task.start(0);
    // Ensures that the body is running before the kill, so that an actual thread is ended and not
    // one still starting.
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    task.kill(0);
    // Checked straight after kill, which must therefore return only when the thread has ended,
    // long before the delay of 60000 is over.
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_READY, task.getSysComponentState());
    EXPECT_NE(std::string::npos, capture.consumer().all().find("!\"Task killed!\""));

    // Without a thread kill only marks the component.
    FunctionTask idle(0, "KillIdle", [](FunctionTask&) {});
    idle.setAssertOnKill(false);
    idle.kill(0);
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_READY, idle.getSysComponentState());
}

TEST(Task, JoiningItselfIsRefused)
{
    std::atomic<int> code{0};
    FunctionTask task(0, "SelfJoin", [&](FunctionTask& t) {
        try {
            // Waiting for its own end could never finish, so an exception is thrown instead. It is
            // caught inside the body because one that escaped would panic, as a death test below
            // shows.
            t.waitForStop(-1);
        } catch (const boost::thread_resource_error& e) {
            code = e.code().value();
        }
    });
    task.start(0);
    EXPECT_TRUE(task.waitForStop(-1));
    EXPECT_EQ(35, code.load());
}

TEST(Task, StopOnlyMarksTheComponent)
{
    std::atomic<bool> release{false};
    FunctionTask task(0, "StopMarks", [&](FunctionTask&) {
        while (!release) {
            TaskC::delay(1);
        }
    });
    task.stop(0); // never started
    task.start(0);
    // Changes the component state but does not interrupt the thread: READY and isRunning() hold at
    // the same time until the body sees release.
    task.stop(0);
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_READY, task.getSysComponentState());
    EXPECT_TRUE(task.isRunning()) << "the body must return by itself";
    release = true;
    EXPECT_TRUE(task.waitForStop(-1));
}

TEST(TaskTypes, TableHoldsFiftySixTypesAndTwoRealTimeOnes)
{
    TaskMgrC& manager = TaskMgrC::getInstance();
    for (TaskTypeT type = 0; type <= 55; ++type) {
        // Type 49 has priority 60 and type 50 has 49; the other 54 types have 0. A stack size of 0
        // stays 0 in effectiveStackSize.
        const int expected = type == 49 ? 60 : (type == 50 ? 49 : 0);
        EXPECT_EQ(expected, manager.getPriority(type)) << type;
        EXPECT_EQ(0u, manager.getStackSize(type)) << type;
    }
    EXPECT_EQ(0, TaskMgrC::getCurrentThreadPriority());
    EXPECT_TRUE(TaskMgrC::isMainThread());
    // Starts as true so that the check also fails if the thread never writes it.
    bool inThread = true;
    std::thread([&] { inThread = TaskMgrC::isMainThread(); }).join();
    EXPECT_FALSE(inThread);
}

TEST(TaskTypes, UnknownTypesAreReportedAndTreatedAsDefaultsUnderConcurrentLookups)
{
    CaptureScope capture("SystemErrorLogger", LEVEL_ERROR);
    std::vector<std::thread> threads;
    std::atomic<int> nonZero{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread looks up its own range, 100 to 149 for the first and 250 to 299 for the
            // last, which lies outside the known types 0 to 55.
            for (int type = 100 + t * 50; type < 150 + t * 50; ++type) {
                // The comparison adds 0 or 1, so a single non-zero answer from any thread is
                // noticed at the end.
                nonZero += TaskMgrC::getInstance().getPriority(type) != 0;
                nonZero += TaskMgrC::getInstance().getStackSize(type) != 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, nonZero.load());
    EXPECT_NE(std::string::npos,
              capture.consumer().all().find("m_mTaskOptions.find( taskIdx ) != m_mTaskOptions.end()"));
}

TEST(TaskTypes, StackSizesAreAtLeastFourPagesInWholePages)
{
    EXPECT_EQ(0u, TaskC::effectiveStackSize(0));
    EXPECT_EQ(0x4000u, TaskC::effectiveStackSize(0x1000));
    EXPECT_EQ(0x4000u, TaskC::effectiveStackSize(0x4000));
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages. With 4096-byte pages: (16385 + 4095) / 4096 = 5, and 5 * 4096 =
    // 20480, which is 0x5000.
    EXPECT_EQ((0x4001 + page - 1) / page * page, TaskC::effectiveStackSize(0x4001));
    if (page == 4096) {
        EXPECT_EQ(0x5000u, TaskC::effectiveStackSize(0x4001));
    }
}

TEST(TaskTypes, RealTimeTypesRunSchedFifoWhereTheMachineAllowsIt)
{
    struct
    {
        TaskTypeT type;
        int priority;
    } cases[] = {{49, 60}, {50, 49}, {52, 0}, {0, 0}};
    for (const auto& c : cases) {
        CaptureScope capture("SystemErrorLogger", LEVEL_ERROR);
        std::atomic<bool> release{false};
        // Begins with a value no case expects, so a body that did not run cannot pass.
        std::atomic<int> seen{-2};
        FunctionTask task(c.type, "Prio" + std::to_string(c.type), [&](FunctionTask&) {
            while (!release) {
                TaskC::delay(1);
            }
            seen = TaskMgrC::getCurrentThreadPriority();
        });
        task.start(0);
        // Set only after start has returned, so the body does not read its priority before start
        // has finished its work.
        release = true;
        ASSERT_TRUE(task.waitForStop(-1));
        const bool refused =
            capture.consumer().all().find("Could not set required priority") != std::string::npos;
        // Real-time scheduling normally needs privileges. If the log shows a refusal, the thread
        // must have carried on with priority 0; otherwise it must have exactly the priority
        // listed. Cases with priority 0 must never be refused.
        if (c.priority != 0 && refused) {
            EXPECT_EQ(0, seen.load()) << "type " << c.type << " keeps its inherited scheduling";
        } else {
            EXPECT_FALSE(refused) << c.type;
            EXPECT_EQ(c.priority, seen.load()) << "type " << c.type;
        }
    }
}

// Death tests read standard error; the panic line is sent there.
class StderrConsumer : public BSS::DBG::DbgLogConsumerC
{
public:
    void write(const char* line, BSS::DBG::ErrorLevelsT) override { std::fputs(line, stderr); }
    std::string getName() const override { return "stderr-for-death-tests"; }
    bool isRemovable() override { return false; }
};

// Called inside the death statements, so the child process alone gets this consumer. The rule
// refers to the consumer by the text its getName returns, so the two strings must match.
void panicLinesToStderr()
{
    BSS::DBG::DbgLogMgrC::getInstance()->injectConsumer(boost::make_shared<StderrConsumer>());
    BSS::DBG::DbgLogMgrC::getInstance()->addRule("SystemErrorLogger", LEVEL_ERROR, "stderr-for-death-tests");
}

using TaskDeathTest = ::testing::Test;

// The percent sign in the exception text must appear unchanged in the panic line, so the text must
// not be interpreted as a format string.
TEST_F(TaskDeathTest, ExceptionLeavingTheBodyPanics)
{
    // The threadsafe style runs the test program anew for the child instead of continuing from a
    // plain fork, which matters because these statements start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            panicLinesToStderr();
            FunctionTask task(0, "Thrower", [](FunctionTask&) { throw std::runtime_error("broken 100%"); });
            task.start(0);
            task.waitForStop(-1);
        },
        "PANIC.*TaskC/main\\(\\): exception caught! \\(what=broken 100%,param1 = 0, param2 = 0\\)");
}

TEST_F(TaskDeathTest, TaskWithoutInterruptionPointIsKilledWithTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> spin{true};
            FunctionTask task(0, "Spinner", [&](FunctionTask&) {
                // The loop never reaches a point where the thread can be interrupted, so kill ends
                // the whole process with SIGKILL. If kill returned, the statements after it would
                // lead to exit(0) and the test would fail.
                while (spin) {
                }
            });
            task.setAssertOnKill(false);
            task.start(0);
            task.kill(0);
            spin = false;
            task.waitForStop(-1);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
}

// Derives from TaskC directly because FunctionTask's destructor would wait for the thread, and the
// panic in the base destructor would not be reached.
TEST_F(TaskDeathTest, DestroyingARunningTaskPanics)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            struct Forever : TaskC
            {
                Forever() : TaskC(0, "Forever", false) {}
                void main() override
                {
                    // Set before the delay so that the delete happens while the body is certainly
                    // running.
                    entered = true;
                    TaskC::delay(60000);
                }
                std::atomic<bool> entered{false};
            };
            panicLinesToStderr();
            Forever* task = new Forever();
            task->start(0);
            waitUntil([&] { return task->entered.load(); });
            delete task;
        },
        "not stopped before destructor call");
}
