/*
 * Checks the component life cycle of the MAL containers, alone and under a BSS::TSK container.
 * Recorders append their calls to a log owned by the test, which is compared with the expected
 * order as a whole, so an extra call fails as surely as a missing one. Containers are handed
 * pointers to components on the stack, so the tests remove them again before they go out of scope.
 * The remaining tests cover the log lines a container writes and the adapter that passes a MAL
 * subject's notifications on to BSS::TSK observers.
 */
#include "Bss/Bss_Tsk/BSS_TSK_MsgObject.h"
#include "Bss/Bss_Tsk/BSS_TSK_Observer.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"
#include "CaptureChannel.h"
#include "Mal/Mal_Dbg/MAL_DBG_LogManager.h"
#include "Mal/Mal_Tsk/MAL_TSK_SubjectAdapter.h"
#include "Mal/Mal_Tsk/MAL_TSK_SysComponent.h"
#include "Mal/Mal_Tsk/MAL_TSK_SysComponentAdapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MAL::TSK;

namespace {

// Records its life-cycle calls; waitForStop answers as told and keeps the budget it was given.
class Recorder : public SysComponentC
{
public:
    // Keeps a reference to the log, which must outlive the recorder; several recorders share one
    // log so that their calls appear in one sequence.
    Recorder(std::vector<std::string>& log, std::string name, bool stops = true)
        : m_log(log), m_name(std::move(name)), m_stops(stops)
    {
    }
    void init() override
    {
        note("init", [this] { SysComponentC::init(); });
    }
    void start() override
    {
        note("start", [this] { SysComponentC::start(); });
    }
    void stop() override
    {
        note("stop", [this] { SysComponentC::stop(); });
    }
    void kill() override
    {
        note("kill", [this] { SysComponentC::kill(); });
    }
    void cleanup() override
    {
        note("cleanup", [this] { SysComponentC::cleanup(); });
    }
    bool waitForStop(int timeoutMs) override
    {
        // Answers at once and leaves out the base class: a false imitates a component that does
        // not stop within its time.
        budgets.push_back(timeoutMs);
        m_log.push_back(m_name + ".wait");
        return m_stops;
    }
    std::vector<int> budgets;

private:
    // Notes the step first and then runs the base, so the log shows the order of entry. The base
    // call is needed because the state that getState reports is kept there, not in the recorder.
    template <typename F> void note(const char* step, F base)
    {
        m_log.push_back(m_name + "." + step);
        base();
    }
    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_stops;
};

class BasekitRecorder : public BSS::TSK::SysComponentC
{
public:
    explicit BasekitRecorder(std::vector<std::string>& log) : m_log(log) {}
    void init(BSS::TSK::StartModeT m) override
    {
        m_log.push_back("parent.init");
        SysComponentC::init(m);
    }
    int start(BSS::TSK::StartModeT m) override
    {
        m_log.push_back("parent.start");
        return SysComponentC::start(m);
    }
    void stop(BSS::TSK::StopModeT m) override
    {
        m_log.push_back("parent.stop");
        SysComponentC::stop(m);
    }

private:
    std::vector<std::string>& m_log;
};

// A basekit component whose own steps are those of the adapter it wraps, recorded around them.
class RecordingAdapter : public SysComponentAdapterC
{
public:
    explicit RecordingAdapter(std::vector<std::string>& log) : m_log(log) {}
    void init(BSS::TSK::StartModeT m) override
    {
        m_log.push_back("adapter.init");
        SysComponentAdapterC::init(m);
    }
    void stop(BSS::TSK::StopModeT m) override
    {
        // Noted after the base, unlike init, so that the entry lands behind the stops of the
        // children.
        SysComponentAdapterC::stop(m);
        m_log.push_back("adapter.stopped");
    }

private:
    std::vector<std::string>& m_log;
};

} // namespace

TEST(MalComponent, ContainerOrderAndChildrenChangingWhileRunning)
{
    struct Case
    {
        const char* name;
        std::function<void(SysComponentContainerC&, std::vector<std::string>&)> run;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"stop order is last added first",
         [](SysComponentContainerC& c, std::vector<std::string>& log) {
             Recorder a(log, "a"), b(log, "b");
             c.addComponent(&a);
             c.addComponent(&b);
             // Init and start run in the order of adding; stop, kill and cleanup run in reverse,
             // so b goes down before a.
             c.init();
             c.start();
             c.stop();
             c.kill();
             c.cleanup();
             // Both have been cleaned up already, so removing them adds nothing to the log.
             c.removeComponent(&a);
             c.removeComponent(&b);
         },
         {"a.init", "b.init", "a.start", "b.start", "b.stop", "a.stop", "b.kill", "a.kill", "b.cleanup",
          "a.cleanup"}},
        {"a child added to a started container comes up at once",
         [](SysComponentContainerC& c, std::vector<std::string>& log) {
             c.init();
             c.start();
             Recorder late(log, "late");
             // The child is brought to the container's own level inside this call, with init and
             // start in turn.
             c.addComponent(&late);
             // A child reports 2 once started, and 0 before init and again after cleanup.
             EXPECT_EQ(late.getState(), 2);
             // Removal takes a started child all the way down. It answers the wait with true, so
             // no kill is needed between wait and cleanup.
             c.removeComponent(&late);
             EXPECT_EQ(late.getState(), 0);
         },
         {"late.init", "late.start", "late.stop", "late.wait", "late.cleanup"}},
        {"a child added to a created container waits for init",
         [](SysComponentContainerC& c, std::vector<std::string>& log) {
             Recorder early(log, "early");
             c.addComponent(&early);
             EXPECT_EQ(early.getState(), 0);
             c.init();
             // The child was initialised but not started, so removal skips stop; it still waits
             // and cleans up.
             c.removeComponent(&early);
         },
         {"early.init", "early.wait", "early.cleanup"}},
        {"a started child that does not stop is killed",
         [](SysComponentContainerC& c, std::vector<std::string>& log) {
             Recorder stubborn(log, "stubborn", false);
             c.addComponent(&stubborn);
             c.init();
             c.start();
             c.removeComponent(&stubborn);
             // Removal allows the child 3000 to stop; the false answer then leads to kill before
             // cleanup.
             EXPECT_EQ(stubborn.budgets, std::vector<int>{3000});
             EXPECT_EQ(c.getNumOfNodes(), 0u);
         },
         {"stubborn.init", "stubborn.start", "stubborn.stop", "stubborn.wait", "stubborn.kill",
          "stubborn.cleanup"}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as the cases share the comparison below.
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        SysComponentContainerC container;
        c.run(container, log);
        EXPECT_EQ(log, c.expected);
    }
}

TEST(MalComponent, WaitForStopBudgets)
{
    std::vector<std::string> log;
    SysComponentContainerC container;
    Recorder first(log, "first"), second(log, "second");
    container.addComponent(&first);
    container.addComponent(&second);
    // Children are asked last added first. The special budgets -1 and 0 are passed on unchanged,
    // while a positive one is shared: if second used 100 of 500, first would get at most 400.
    EXPECT_TRUE(container.waitForStop(-1));
    EXPECT_TRUE(container.waitForStop(0));
    EXPECT_TRUE(container.waitForStop(500));
    // Each call above added one budget per child, so index 0 belongs to -1, 1 to 0 and 2 to 500.
    EXPECT_EQ(second.budgets[0], -1);
    EXPECT_EQ(first.budgets[0], -1);
    EXPECT_EQ(second.budgets[1], 0);
    EXPECT_LE(second.budgets[2], 500);
    EXPECT_GE(second.budgets[2], 0);
    EXPECT_LE(first.budgets[2], second.budgets[2]); // what is left of the same 500 ms

    Recorder stuck(log, "stuck", false);
    Recorder never(log, "never");
    SysComponentContainerC other;
    // Added first and therefore asked last, behind the one that answers false.
    other.addComponent(&never);
    other.addComponent(&stuck);
    EXPECT_FALSE(other.waitForStop(100));
    EXPECT_TRUE(never.budgets.empty()); // the first false answer ends the wait
    other.removeComponent(&never);
    other.removeComponent(&stuck);
    container.removeComponent(&first);
    container.removeComponent(&second);
}

TEST(MalComponent, StepsAreLoggedToSysComponentAtLevelZero)
{
    // No reset first: that would forget the library's logger, which earlier steps may have registered.
    zodudiv_test::CaptureChannel channel;
    MAL::DBG::LogManagerC::getInstance().setLoggerOutput(MAL::DBG::LOG_CHANNEL_HOST);
    // The capture channel was built with its default kind, LOG_CHANNEL_HOST, so the logger has to
    // be directed to the host for its lines to arrive there.
    MAL::DBG::LogManagerC::getInstance().interpretDbgLine("LOG SysComponent HOST");
    std::vector<std::string> log;
    SysComponentContainerC container;
    Recorder child(log, "child");
    container.addComponent(&child);
    container.stop();
    // Copied before the reset and the removal below, so that lines from those steps cannot enter
    // the count of three.
    const std::vector<std::string> lines = channel.lines();
    // The manager is shared by the whole process, so it is reset before the ASSERT, which may
    // leave the test early.
    MAL::DBG::LogManagerC::getInstance().resetManager();
    ASSERT_EQ(lines.size(), 3u);
    // Searching for a part of the line allows for whatever the logger puts in front. The child's
    // own stop must lie between the container's begin and end.
    EXPECT_NE(lines[0].find("\tstop component container begin\t\r\n"), std::string::npos);
    EXPECT_NE(lines[1].find("\tstop component \t\r\n"), std::string::npos);
    EXPECT_NE(lines[2].find("\tstop component container end\t\r\n"), std::string::npos);
    container.removeComponent(&child);
}

TEST(MalComponent, AMalContainerUnderABasekitContainer)
{
    std::vector<std::string> log;
    BSS::TSK::SysComponentContainerC parent;
    RecordingAdapter adapter(log);
    Recorder child(log, "child");
    adapter.addComponent(&child);
    parent.addComponent(&adapter);
    parent.init(0);
    parent.start(0);
    parent.stop(0);
    // The wait passes through the adapter to the child, which is where child.wait in the expected
    // log comes from.
    EXPECT_TRUE(parent.waitForStop(1000));
    parent.cleanup(0);
    parent.removeComponent(&adapter);
    adapter.removeComponent(&child);
    // There is no entry for the adapter's start or cleanup because RecordingAdapter overrides just
    // init and stop; the child's entries show that those steps got through.
    const std::vector<std::string> expected = {"adapter.init",    "child.init", "child.start",  "child.stop",
                                               "adapter.stopped", "child.wait", "child.cleanup"};
    EXPECT_EQ(log, expected);
}

namespace {
class BasekitObserver : public BSS::TSK::ObserverC
{
public:
    void update(int p1, int p2, const boost::shared_ptr<BSS::TSK::MsgObjectI>&) override
    {
        // Keeps the two numbers and drops the message object, which the test does not look at.
        seen.push_back({p1, p2});
    }
    bool isSynchron() override { return false; }
    std::vector<std::pair<int, int>> seen;
};
} // namespace

TEST(MalComponent, SubjectAdapterRepeatsNotificationsToBasekitObservers)
{
    MAL::TSK::SubjectC subject;
    BasekitObserver observer;
    {
        SubjectAdapterC adapter(subject);
        adapter.attach(&observer);
        subject.notify(12, 34);
        adapter.detach(&observer);
        // The one observer is the adapter itself, which stays attached to the subject after its
        // own observer has been detached.
        EXPECT_EQ(subject.getNumObservers(), 1u);
    }
    // Destroying the adapter takes it off the subject, so later notifications do not reach a dead
    // object.
    EXPECT_EQ(subject.getNumObservers(), 0u);
    // Checked without waiting, so the notification must have been delivered by the time the block
    // ends.
    EXPECT_EQ(observer.seen, (std::vector<std::pair<int, int>>{{12, 34}}));
}
