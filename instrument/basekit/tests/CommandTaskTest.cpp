/*
 * Drives a command task's queue and worker thread through posting, overflow, priorities, stopping
 * and expired clients, and checks what ran and what was reported. Functions are often queued
 * before start, so that the queue content is fixed when the worker first looks at it. Where the
 * worker must already be running, a gate function holds it while the test fills the queue or posts
 * a stop. The worker writes journals, observers and atomic counters that the test thread reads, so
 * it has to be stopped and waited for before those locals go away.
 */
#include "testsupport/LogCapture.h"
#include "testsupport/Wait.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "RecordingCommand.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"
#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"
#include "Bss/Bss_Uti/BSS_UTI_EventNotify.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using testsupport::CaptureScope;
using testsupport::Gate;
using testsupport::waitUntil;
using namespace BSS::TSK;
using BSS::DBG::LEVEL_ALL;

namespace {

// The order in which posted functions ran.
class Journal
{
public:
    boost::function<void()> entry(int value)
    {
        return [this, value] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_values.push_back(value);
        };
    }
    std::vector<int> values()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_values;
};

CommandTaskMessageC functionMessage(CommandTaskC& task, const boost::function<void()>& fn)
{
    CommandTaskMessageC msg(task.allocateCommandTaskMessageId());
    msg.setFunction(fn);
    return msg;
}

// Ends a task the way the programs do.
void finish(CommandTaskC& task)
{
    // stop returns without waiting for the function now running, so only the unlimited wait after
    // it makes the results final and lets captured locals be destroyed.
    task.stop(0);
    task.waitForStop(-1);
}

// Records what a subject reports, from whichever thread reports it. The counter is raised last,
// after the vectors are filled, so a test that has seen count reach n finds the first n ids in
// place.
class CountingObserver : public ObserverC
{
public:
    explicit CountingObserver(bool synchron) : m_synchron(synchron) {}
    void update(int, int p2, const boost::shared_ptr<MsgObjectI>& msg) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ids.push_back(p2);
        // Only string messages add a text, so texts can be shorter than ids and the two must not
        // be matched by index.
        if (auto* text = dynamic_cast<MsgObjectT<StringC>*>(msg.get())) {
            std::string ascii;
            texts.push_back(text->ToAscii(ascii));
        }
        ++count;
    }
    bool isSynchron() override { return m_synchron; }
    std::atomic<int> count{0};
    std::vector<int> ids;
    std::vector<std::string> texts;

private:
    bool m_synchron;
    std::mutex m_mutex;
};

} // namespace

// The task is not started while the queue is filled, so nothing drains it: posts 1 to 96 are
// accepted and the next two are refused. Once started, the worker runs all 96, opens the queue
// again and reports the overflow.
TEST(CommandTask, FullQueueRefusesPostsUntilTheOverflowIsReported)
{
    // With FINE lines a function is posted as a message, without them it is moved straight into the queue.
    for (const unsigned int level :
         {static_cast<unsigned int>(LEVEL_ALL), static_cast<unsigned int>(BSS::DBG::LEVEL_ERROR)}) {
        SCOPED_TRACE(level);
        CommandTaskC task(52, "SEP I2C Host Command Task", 96, 550, true);
        CaptureScope capture("Task/SEP I2C Host Command Task", level);
        CountingObserver events(false);
        events.attach(&BSS::UTI::EventNotifyC::GetSubject());
        CountingObserver overflow(false);
        overflow.attach(&task.getOverflowSubject());

        std::atomic<int> ran{0};
        for (int i = 1; i <= 96; ++i) {
            ASSERT_EQ(RC_OK, task.requestExecution([&] { ++ran; })) << i;
        }
        EXPECT_EQ(96, task.getQueueSize());
        EXPECT_EQ(RC_FAILED, task.requestExecution([&] { ++ran; }));
        EXPECT_EQ(RC_FAILED, task.requestExecution([&] { ++ran; })) << "closed until reported";
        EXPECT_EQ(96, task.getQueueSize());

        const std::vector<std::string> lines = capture.consumer().lines();
        const std::string all = capture.consumer().all();
        EXPECT_NE(std::string::npos,
                  all.find("Message queue full. Task 'SEP I2C Host Command', size = 96, maxMsgCount = 96\n"))
            << all;
        EXPECT_NE(std::string::npos, all.find("AddNewMsg DumpMessageQueue, task=SEP I2C Host Command\n"));

        task.start(0);
        // The count of 96 is checked right after the report with no further wait, so the report
        // may come only after the accepted functions have run.
        ASSERT_TRUE(waitUntil([&] { return overflow.count.load() == 1; }));
        EXPECT_EQ(96, ran.load());
        ASSERT_TRUE(waitUntil([&] { return events.count.load() >= 1; }));
        EXPECT_EQ(0x20DC, events.ids.at(0));
        EXPECT_EQ("Message queue full. Task 'SEP I2C Host Command', maxMsgCount = 96", events.texts.at(0));
        EXPECT_EQ(RC_OK, task.requestExecution([&] { ++ran; })) << "open again";
        // Without this the stop could overtake the function just posted, and the total would stay
        // at 96 instead of 97.
        task.setExecuteQueueBeforeStop(true);
        finish(task);
        EXPECT_EQ(97, ran.load());
        events.detach();
    }
}

TEST(CommandTask, OverflowReportUsesTheConfiguredEventOrMessage)
{
    CountingObserver events(false);
    events.attach(&BSS::UTI::EventNotifyC::GetSubject());
    {
        CommandTaskC task(0, "OverflowMessage", 1, 550, false);
        task.setQueueOverflowMessage(StringC(L"custom overflow"));
        task.requestExecution([] {});
        EXPECT_EQ(RC_FAILED, task.requestExecution([] {}));
        task.start(0);
        ASSERT_TRUE(waitUntil([&] { return events.count.load() == 1; }));
        finish(task);
    }
    {
        CommandTaskC task(0, "OverflowEvent", 1, 550, false);
        task.setQueueOverflowEvent(0x1234);
        task.requestExecution([] {});
        task.requestExecution([] {});
        task.start(0);
        ASSERT_TRUE(waitUntil([&] { return events.count.load() == 2; }));
        finish(task);
    }
    // The configured text arrives under id 0x2119, while the configured event arrives under its
    // own id and brings no string, which leaves one text for two ids.
    EXPECT_EQ((std::vector<int>{0x2119, 0x1234}), events.ids);
    EXPECT_EQ((std::vector<std::string>{"custom overflow"}), events.texts);
    events.detach();
}

// The percentage is a whole number rounded down: 47 of 96 is 48.96, logged as 48, and the 48th
// post gives exactly 50. The task is started only after the check, so until then the level can do
// nothing but rise.
TEST(CommandTask, FillLevelIsReportedWhenItCrossesHalf)
{
    CommandTaskC task(0, "LevelTask", 96, 550, false);
    CaptureScope capture("Task/LevelTask", BSS::DBG::LEVEL_WARN);
    for (int i = 1; i <= 47; ++i) {
        task.requestExecution([] {});
    }
    EXPECT_TRUE(capture.consumer().lines().empty());
    task.requestExecution([] {});
    EXPECT_EQ((std::vector<std::string>{"Task 'LevelTask': Message queue level 50% (48/96)(old 48%)!\n"}),
              capture.consumer().lines());
    task.start(0);
    finish(task);
}

TEST(CommandTask, FineLinesNameEachPostedFunction)
{
    CommandTaskC task(0, "FineTask", 16, 550, false);
    CaptureScope capture("Task/FineTask", BSS::DBG::LEVEL_FINE);
    std::atomic<int> ran{0};
    task.start(0);
    ASSERT_EQ(RC_OK, task.requestExecution([&] { ++ran; }));
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 1; }));
    finish(task);
    const std::string all = capture.consumer().all();
    // The function is this task's first message and so has id 1, and the queue is empty once it is
    // popped. The CmdClientType text is the mangled name of boost::function<void()>, so it depends
    // on the compiler's naming scheme.
    for (const char* line : {"Adding commandMsg (CmdReqId:1)\n", "pop queue (CmdReqId:1), 0 messages used\n",
                             "execute   (CmdReqId:1) entry: CmdClientType=N5boost8functionIFvvEEE\n"}) {
        EXPECT_NE(std::string::npos, all.find(line)) << line << " in\n" << all;
    }
}

// Everything is queued before start, so only the queue decides the order: 101 and 102 were posted
// last at high priority, yet run before 1 to 10, and neither group is reversed.
TEST(CommandTask, HighPriorityOvertakesLowAndEachKeepsItsOrder)
{
    CommandTaskC task(0, "PriorityTask", 96, 550, false);
    Journal journal;
    for (int i = 1; i <= 10; ++i) {
        task.AddNewMsg(functionMessage(task, journal.entry(i)), false);
    }
    task.AddNewMsg(functionMessage(task, journal.entry(101)), true);
    task.AddNewMsg(functionMessage(task, journal.entry(102)), true);
    task.setExecuteQueueBeforeStop(true);
    task.start(0);
    finish(task);
    EXPECT_EQ((std::vector<int>{101, 102, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), journal.values());
}

TEST(CommandTask, StopEitherDropsOrRunsWhatIsStillQueued)
{
    for (const bool executeFirst : {false, true}) {
        SCOPED_TRACE(executeFirst);
        CommandTaskC task(0, "StopModes", 96, 550, false);
        task.setExecuteQueueBeforeStop(executeFirst);
        Journal journal;
        Gate gate;
        task.start(0);
        task.requestExecution([&] { gate.wait(); });
        // Once the gate has been entered, the first function is out of the queue and the worker is
        // held, so the next five are sure to be waiting when the stop arrives. Opening the gate
        // before the stop could let some of them run in either mode.
        gate.waitEntered();
        for (int i = 1; i <= 5; ++i) {
            task.requestExecution(journal.entry(i));
        }
        task.stop(0);
        gate.open();
        EXPECT_TRUE(task.waitForStop(-1));
        EXPECT_EQ(executeFirst ? (std::vector<int>{1, 2, 3, 4, 5}) : std::vector<int>{}, journal.values());
    }
}

namespace {

// Counts the worker's idle hook. The override does not call the base version, and the test still
// expects the attached observer to be notified, so that notification must not depend on the hook's
// base code.
class TimeoutCountingTask : public CommandTaskC
{
public:
    TimeoutCountingTask() : CommandTaskC(0, "TimeoutTask", 8, 5, false) {}
    std::atomic<int> hooks{0};

protected:
    void commandQueueTimeout() override { ++hooks; }
};

} // namespace

TEST(CommandTask, IdleWorkerRunsItsTimeoutProcessing)
{
    TimeoutCountingTask task;
    CountingObserver observer(true);
    task.attachTimeoutObserver(&observer);
    task.start(0);
    EXPECT_TRUE(waitUntil([&] { return observer.count.load() >= 3 && task.hooks.load() >= 3; }));
    task.detachTimeoutObserver(&observer);
    finish(task);
}

// Each recorded call is the parameter value followed by the request's two integers, so the first
// becomes 7, 1, 2. The plain command is passed by pointer and must outlive the run; weak
// references keep nothing alive.
TEST(CommandTask, RunsCommandObjectsAndSkipsExpiredSmartCommands)
{
    CommandTaskC task(0, "CommandForms", 16, 550, false);
    RecordingCommand plain;
    auto smart = boost::make_shared<RecordingCommand>();
    auto expiring = boost::make_shared<RecordingCommand>();
    Param0T param;
    param.value = 7;

    EXPECT_EQ(RC_OK, task.requestExecution(param, &plain, 1, 2, {}));
    EXPECT_EQ(RC_OK, task.requestExecution(param, boost::weak_ptr<SmartCommandC>(smart), 3, 4, {}));
    EXPECT_EQ(RC_OK, task.requestExecution(param, boost::weak_ptr<SmartCommandC>(expiring), 5, 6, {}));
    expiring.reset(); // destroyed before its turn: skipped
    task.setExecuteQueueBeforeStop(true);
    task.start(0);
    finish(task);
    EXPECT_EQ((std::vector<std::vector<int>>{{7, 1, 2}}), plain.calls);
    EXPECT_EQ((std::vector<std::vector<int>>{{7, 3, 4}}), smart->calls);
}

// Messages and stops draw on one counter that a restart does not reset: 1 is taken here, 2 by the
// stop, 3 here, 4 by the second stop, then 5.
TEST(CommandTask, RequestIdsStartAtOneAndCountAcrossStops)
{
    CommandTaskC task(0, "RequestIds", 16, 550, false);
    EXPECT_EQ(1, task.allocateCommandTaskMessageId());
    task.start(0);
    finish(task); // the stop message takes id 2
    EXPECT_EQ(3, task.allocateCommandTaskMessageId());
    task.start(0);
    finish(task);
    EXPECT_EQ(5, task.allocateCommandTaskMessageId());
}

TEST(CommandTask, RequestExecutionAndWaitRunsOnTheWorker)
{
    CommandTaskC task(0, "AndWait", 16, 550, false);
    task.start(0);
    std::atomic<TaskC*> ranOn{nullptr};
    int result = -1;
    std::thread caller([&] { result = task.requestExecutionAndWait([&] { ranOn = TaskC::getSelf(); }); });
    caller.join();
    EXPECT_EQ(RC_OK, result);
    EXPECT_EQ(&task, ranOn.load());
    EXPECT_EQ(RC_INVALID_PARAM, task.requestExecutionAndWait(boost::function<void()>()));
    finish(task);
}

TEST(CommandTask, RequestExecutionAndWaitReportsATaskThatNeverRunsTheFunction)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    CommandTaskC task(0, "AndWaitStopped", 16, 550, false);
    // Not running: the caller hears of the failure at once, and the function queued meanwhile must not
    // reach the finished call when the task starts later.
    EXPECT_EQ(RC_FAILED, task.requestExecutionAndWait([ran] { *ran = true; }));
    task.start(0);
    finish(task);
    EXPECT_FALSE(ran->load());

    // Stopped (at high priority) while the function still waits in the queue.
    CommandTaskC busy(0, "AndWaitOvertaken", 16, 550, false);
    Gate gate;
    busy.start(0);
    busy.requestExecution([&] { gate.wait(); });
    gate.waitEntered();
    int result = -1;
    std::thread caller([&] { result = busy.requestExecutionAndWait([ran] { *ran = true; }); });
    // The gate function has left the queue, so a size of 1 means the caller's function is waiting.
    // Stopping before that would test a late post instead of an overtaken one.
    ASSERT_TRUE(waitUntil([&] { return busy.getQueueSize() == 1; }));
    busy.stop(0);
    gate.open();
    // The caller can return only if dropping its function releases it, so a lost wake-up would
    // show as a hang here.
    caller.join();
    busy.waitForStop(-1);
    EXPECT_EQ(RC_FAILED, result);
    EXPECT_FALSE(ran->load());
}

TEST(CommandTask, TimerMessagesArePostedLikeOthers)
{
    CommandTaskC task(0, "TimerMsgs", 4, 550, false);
    Journal journal;
    CommandTaskMessageC msg = functionMessage(task, journal.entry(1));
    EXPECT_EQ(RC_OK, task.AddNewTimerMsg(msg, true));
    task.setExecuteQueueBeforeStop(true);
    EXPECT_EQ(1, task.getQueueSize());
    EXPECT_FALSE(task.isPoolDisabled());
    EXPECT_NE(nullptr, task.getLogger());
    task.start(0);
    finish(task);
    EXPECT_EQ((std::vector<int>{1}), journal.values());
}

TEST(CommandTask, ManyPostersLoseNothing)
{
    CommandTaskC task(0, "ManyPosters", 100000, 550, false);
    std::atomic<int> ran{0};
    task.start(0);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                while (task.requestExecution([&] { ++ran; }) != RC_OK) {
                }
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    // Set once the posters have joined: whatever is still queued must run before the stop takes
    // effect, or the count falls short of 4 * 2000.
    task.setExecuteQueueBeforeStop(true);
    finish(task);
    EXPECT_EQ(8000, ran.load());
}

TEST(CommandTaskDeathTest, ExceptionLeavingACommandPanics)
{
    // This style runs the test binary afresh for the child instead of only forking, which suits a
    // test that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The function throws on the worker, and the wait without any stop keeps the child alive until
    // that ends the process.
    EXPECT_DEATH(
        {
            CommandTaskC task(0, "ThrowingCommand", 4, 550, false);
            task.start(0);
            task.requestExecution([] { throw std::runtime_error("command failed"); });
            task.waitForStop(-1);
        },
        "");
}

namespace {

// Runs an action on the notifying thread, at the moment the subject reports.
class ActionObserver : public ObserverC
{
public:
    explicit ActionObserver(std::function<void()> action) : m_action(std::move(action)) {}
    void update(int, int, const boost::shared_ptr<MsgObjectI>&) override { m_action(); }
    bool isSynchron() override { return false; }

private:
    std::function<void()> m_action;
};

} // namespace

TEST(CommandTask, WorkAndStopsPostedAsTheOverflowIsReportedAreKept)
{
    // The overflow observer runs on the worker just after the queue opens again: exactly where a post or a
    // stop from another thread could slip in before the worker decides to leave.
    enum class AtReportT { PostWork, Stop };
    for (const AtReportT atReport : {AtReportT::PostWork, AtReportT::Stop}) {
        SCOPED_TRACE(static_cast<int>(atReport));
        CommandTaskC task(0, "OverflowThenStop", 4, -1, false);
        task.setExecuteQueueBeforeStop(true);
        Journal journal;
        ActionObserver observer([&] {
            if (atReport == AtReportT::PostWork) {
                EXPECT_EQ(RC_OK, task.requestExecution(journal.entry(100)));
            } else {
                task.stop(0);
            }
        });
        observer.attach(&task.getOverflowSubject());

        Gate gate;
        task.start(0);
        task.requestExecution([&] { gate.wait(); });
        gate.waitEntered();
        // The gate function no longer occupies a place, so all four places are free. The fifth
        // post is refused, never runs, and is what brings about the overflow report.
        for (int i = 1; i <= 4; ++i) {
            ASSERT_EQ(RC_OK, task.requestExecution(journal.entry(i)));
        }
        ASSERT_EQ(RC_FAILED, task.requestExecution(journal.entry(5))) << "the queue is full now";
        if (atReport == AtReportT::PostWork) {
            task.stop(0); // refused by the full queue, so the worker must queue it itself
        }
        gate.open();
        ASSERT_TRUE(task.waitForStop(-1));
        observer.detach();

        const std::vector<int> expected = atReport == AtReportT::PostWork ? std::vector<int>{1, 2, 3, 4, 100}
                                                                          : std::vector<int>{1, 2, 3, 4};
        EXPECT_EQ(expected, journal.values());
        EXPECT_EQ(0, task.getQueueSize()) << "no stop message left behind";

        // Started again, the task keeps running until it is stopped again.
        task.start(0);
        // A stop message left from the first run would end this one early, and the waiting call
        // would then fail instead of returning RC_OK.
        std::thread caller([&] { EXPECT_EQ(RC_OK, task.requestExecutionAndWait(journal.entry(200))); });
        caller.join();
        EXPECT_TRUE(task.isRunning());
        finish(task);
        EXPECT_EQ(200, journal.values().back());
    }
}

TEST(CommandTask, ASmartCommandDestroyedBeforeItsTurnDoesNotStopTheWorker)
{
    // Null selectors, p1 = p2 = 0 and no message object: only the expired smart client is left, which
    // must not make it look like a stop message.
    CommandTaskC task(0, "ExpiredSmart", 16, -1, false);
    Gate gate;
    Journal journal;
    task.start(0);
    task.requestExecution([&] { gate.wait(); });
    gate.waitEntered();
    auto smart = boost::make_shared<RecordingCommand>();
    ASSERT_EQ(RC_OK, task.requestExecution(Param0T(), boost::weak_ptr<SmartCommandC>(smart), 0, 0, {}));
    smart.reset();
    // This entry sits behind the expired command, so it runs only if the worker skipped that
    // command and carried on.
    ASSERT_EQ(RC_OK, task.requestExecution(journal.entry(1)));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return journal.values().size() == 1; }));
    EXPECT_TRUE(task.isRunning());
    finish(task);

    // The same rule on the message alone: the client dies at the end of the block, yet a message
    // that was once given one is not a stop, while a message holding nothing but its id is.
    CommandTaskMessageC expired(7);
    {
        auto gone = boost::make_shared<RecordingCommand>();
        expired.setSmartClient(gone);
    }
    EXPECT_FALSE(expired.isStopMessage());
    EXPECT_TRUE(CommandTaskMessageC(8).isStopMessage());
}
