/*
 * Checks how a component container carries its children through init, start, stop, wait, kill and
 * cleanup, and what happens when children join, leave, time out or break the rules.
 * RecordingComponent writes each step, with the container's state number at that moment, into a
 * shared journal, so one comparison covers both the order of the steps and the timing of state
 * changes. The tree is also walked by a visitor, and the same steps are followed through an API
 * object's forwarding component.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Tsk/BSS_TSK_ApiComponent.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentContainer.h"
#include "Bss/Bss_Tsk/BSS_TSK_SysComponentVisitor.h"
#include "Bss/Bss_Tsk/BSS_TSK_Task.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::CaptureScope;
using namespace BSS::TSK;
using BSS::DBG::LEVEL_ERROR;

namespace {

using Journal = std::vector<std::string>;

// A child that writes every step, and the state of its container at that moment, into a journal.
class RecordingComponent : public SysComponentC
{
public:
    RecordingComponent(const std::string& name, Journal& journal) : m_name(name), m_journal(journal) {}

    void init(StartModeT mode) override
    {
        record("init");
        SysComponentC::init(mode);
    }
    // When the base call is skipped the child still returns 0, so only its unchanged state can
    // tell the container that something is wrong.
    int start(StartModeT mode) override
    {
        record("start");
        return callBaseStart ? SysComponentC::start(mode) : 0;
    }
    void stop(StopModeT mode) override
    {
        record("stop");
        SysComponentC::stop(mode);
    }
    bool waitForStop(int timeoutMs) override
    {
        // Positive timeouts are all written as 1, because the remaining time varies from run to
        // run: 100 becomes wait1, 0 becomes wait0 and -1 stays wait-1.
        record("wait" + std::to_string(timeoutMs < 0 ? timeoutMs : (timeoutMs > 0 ? 1 : 0)));
        return stops;
    }
    void kill(StopModeT mode) override
    {
        record("kill");
        SysComponentC::kill(mode);
    }
    void cleanup(StopModeT mode) override
    {
        record("cleanup");
        SysComponentC::cleanup(mode);
    }

    bool callBaseStart = true;
    bool stops = true;

private:
    // Called before the base class acts, so A.start/1 means the container was still READY when A's
    // start began. Without a container there is no suffix.
    void record(const std::string& step)
    {
        std::string entry = m_name + "." + step;
        if (getContainer() != nullptr) {
            entry += "/" + std::to_string(getContainer()->getSysComponentState());
        }
        m_journal.push_back(entry);
    }

    std::string m_name;
    Journal& m_journal;
};

struct ContainerFixture : ::testing::Test
{
    ContainerFixture() : a("A", journal), b("B", journal), c("C", journal)
    {
        container.addComponent(&a);
        container.addComponent(&b);
        container.addComponent(&c);
    }
    ~ContainerFixture() override
    {
        container.removeComponent(&a);
        container.removeComponent(&b);
        container.removeComponent(&c);
    }

    // Declared first so that it is built before, and destroyed after, the components that keep a
    // reference to it.
    Journal journal;
    SysComponentContainerC container;
    RecordingComponent a;
    RecordingComponent b;
    RecordingComponent c;
};

} // namespace

// State numbers are 0 for EXIST, 1 for READY and 2 for RUNNING. Going up, the container changes
// state after its children, so start is recorded with 1. Going down by stop or cleanup it changes
// first, while kill leaves it at 2 until the children are done.
TEST_F(ContainerFixture, StepsRunInListOrderUpAndInReverseDown)
{
    EXPECT_TRUE(journal.empty()) << "adding to a container in EXIST runs nothing";
    container.init(0);
    EXPECT_EQ((Journal{"A.init/0", "B.init/0", "C.init/0"}), journal);
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_READY, container.getSysComponentState());
    journal.clear();
    container.start(0);
    EXPECT_EQ((Journal{"A.start/1", "B.start/1", "C.start/1"}), journal);
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_RUNNING, container.getSysComponentState());
    journal.clear();
    container.stop(0); // the container is READY before its children stop
    EXPECT_EQ((Journal{"C.stop/1", "B.stop/1", "A.stop/1"}), journal);
    journal.clear();
    EXPECT_TRUE(container.waitForStop(-1));
    // Cut to eight characters, which drops the state suffix and leaves the order and the unlimited
    // timeout to be compared.
    EXPECT_EQ((Journal{"C.wait-1", "B.wait-1", "A.wait-1"}),
              std::vector<std::string>(
                  {journal[0].substr(0, 8), journal[1].substr(0, 8), journal[2].substr(0, 8)}));
    journal.clear();
    container.start(0);
    journal.clear();
    container.kill(0); // children first, then the container
    EXPECT_EQ((Journal{"C.kill/2", "B.kill/2", "A.kill/2"}), journal);
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_READY, container.getSysComponentState());
    journal.clear();
    container.cleanup(0);
    EXPECT_EQ((Journal{"C.cleanup/0", "B.cleanup/0", "A.cleanup/0"}), journal);
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_EXIST, a.getSysComponentState());
}

TEST_F(ContainerFixture, ChildThatSkipsTheBaseStartIsReported)
{
    CaptureScope capture("SystemErrorLogger", LEVEL_ERROR);
    b.callBaseStart = false;
    container.init(0);
    container.start(0);
    const std::string errors = capture.consumer().all();
    // The container reports the child that is not RUNNING after its start but goes on, so C behind
    // it still reaches RUNNING.
    EXPECT_NE(std::string::npos, errors.find("pAct->m_eCompContState == COMPCONT_STATE_RUNNING")) << errors;
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_RUNNING, c.getSysComponentState());
    b.callBaseStart = true;
    container.stop(0);
}

// A newcomer is taken through the missed steps at once, up to the lower of the container's state
// and its own maximum: L gets init and start, while M with its maximum at READY gets init only.
TEST_F(ContainerFixture, ComponentsAddedLaterCatchUpWithTheContainer)
{
    container.init(0);
    container.start(0);
    journal.clear();
    RecordingComponent late("L", journal);
    container.addComponent(&late);
    EXPECT_EQ((Journal{"L.init/2", "L.start/2"}), journal);
    journal.clear();

    RecordingComponent capped("M", journal);
    capped.setSysComponentMaxState(SysComponentC::COMPCONT_STATE_READY);
    container.insertBefore(&a, &capped);
    EXPECT_EQ((Journal{"M.init/2"}), journal);
    EXPECT_EQ(&capped, container.getFirst());
    EXPECT_EQ(&a, container.getNext(&capped));
    EXPECT_EQ(&late, container.getLast());
    EXPECT_EQ(5, container.getNumOfNodes());

    // Raising the cap brings it up to the container's state; lowering it brings it down.
    journal.clear();
    capped.setSysComponentMaxState(SysComponentC::COMPCONT_STATE_RUNNING);
    EXPECT_EQ((Journal{"M.start/2"}), journal);
    journal.clear();
    capped.setSysComponentMaxState(SysComponentC::COMPCONT_STATE_EXIST);
    EXPECT_EQ((Journal{"M.stop/2", "M.wait1/2", "M.wait1/2", "M.cleanup/2"}), journal);

    // Both are locals that die before the fixture's container, so they have to leave it here.
    container.removeComponent(&capped);
    container.removeComponent(&late);
    container.stop(0);
}

TEST_F(ContainerFixture, OneWaitBudgetStopsAtTheFirstChildThatTimesOut)
{
    CaptureScope capture("Component", LEVEL_ERROR);
    b.stops = false;
    // Children are waited for in reverse: C stops, B does not, and the call fails without reaching
    // A, hence two entries.
    EXPECT_FALSE(container.waitForStop(100));
    ASSERT_EQ(2u, journal.size());
    EXPECT_EQ("C.wait1", journal[0].substr(0, 7));
    // The digit is left out, because what remains of the 100 for B depends on how long C took.
    EXPECT_EQ("B.wait", journal[1].substr(0, 6)) << "A is not waited for";
    EXPECT_NE(std::string::npos, capture.consumer().all().find("waitForStop-timeout (100) for component"));
    // -1 is accepted as the unlimited wait, but -5 is not taken to mean the same and throws.
    EXPECT_THROW(container.waitForStop(-5), boost::numeric::negative_overflow);
    b.stops = true;
}

TEST_F(ContainerFixture, RemovingARunningChildTakesItDownAndKillsWhatDoesNotStop)
{
    container.init(0);
    container.start(0);
    journal.clear();
    b.stops = false;
    container.removeComponent(&b);
    // Each failed wait is followed by a kill, and after the second one cleanup goes ahead
    // regardless, so a child that never stops is still removed and ends in EXIST.
    EXPECT_EQ((Journal{"B.stop/2", "B.wait1/2", "B.kill/2", "B.wait1/2", "B.kill/2", "B.cleanup/2"}),
              journal);
    EXPECT_EQ(nullptr, b.getContainer());
    EXPECT_EQ(2, container.getNumOfNodes());
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_EXIST, b.getSysComponentState());
    container.stop(0);
}

TEST_F(ContainerFixture, ChangesThatBreakTheRulesAreReportedAndIgnored)
{
    CaptureScope capture("SystemErrorLogger", LEVEL_ERROR);
    container.addComponent(nullptr);
    container.insertAfter(nullptr, &a);
    SysComponentContainerC other;
    RecordingComponent stranger("S", journal);
    other.addComponent(&stranger);
    container.removeComponent(&stranger);
    EXPECT_EQ(&other, stranger.getContainer());
    other.removeComponent(&stranger);

    // A child that changes its own container during a step trips the traversal check.
    struct Meddler : SysComponentC
    {
        SysComponentContainerC* target = nullptr;
        SysComponentC* extra = nullptr;
        void init(StartModeT mode) override
        {
            // Tries to add to the container from inside that container's own init loop. The
            // attempt is refused, so extra ends up without a container. Both pointers must be set
            // before the loop gets here.
            target->addComponent(extra);
            SysComponentC::init(mode);
        }
    } meddler;
    RecordingComponent extra("X", journal);
    meddler.target = &container;
    meddler.extra = &extra;
    // The container is still in EXIST, so adding runs no step and the meddler acts only within the
    // traversal that init starts below.
    container.addComponent(&meddler);
    container.init(0);
    EXPECT_EQ(nullptr, extra.getContainer());
    container.removeComponent(&meddler);

    const std::string errors = capture.consumer().all();
    EXPECT_NE(std::string::npos, errors.find("!\"component pointer is null\""));
    EXPECT_NE(std::string::npos, errors.find("Not a child of this container: Wrong container"));
    EXPECT_NE(std::string::npos, errors.find("Container is traversing at the moment, add"));
}

namespace {

class IdleTask : public TaskC
{
public:
    IdleTask() : TaskC(0, "IdleTask", false) {}

protected:
    void main() override {}
};

// Tells the two containers apart by address, so outer must be set before the walk.
class OrderVisitor : public SysComponentVisitorC
{
public:
    void visitSysComponent(const SysComponentC&) override { steps.push_back("component"); }
    void visitSysComponentContainer(const SysComponentContainerC& c) override
    {
        steps.push_back(&c == outer ? "enter outer" : "enter inner");
    }
    void leaveSysComponentContainer(const SysComponentContainerC& c) override
    {
        steps.push_back(&c == outer ? "leave outer" : "leave inner");
    }
    const SysComponentContainerC* outer = nullptr;
    void visitTask(const TaskC&) override { steps.push_back("task"); }
    std::vector<std::string> steps;
};

} // namespace

TEST(SysComponentVisitor, WalksTheTreeInListOrder)
{
    SysComponentContainerC outer;
    SysComponentContainerC inner;
    IdleTask task;
    SysComponentC leaf;
    outer.addComponent(&task);
    outer.addComponent(&inner);
    inner.addComponent(&leaf);
    OrderVisitor visitor;
    visitor.outer = &outer;
    // A container is entered, its children are visited in the order they were added, and it is
    // left again, so the leaf comes between the inner container's enter and leave entries.
    outer.acceptVisitor(visitor);
    EXPECT_EQ((std::vector<std::string>{"enter outer", "task", "enter inner", "component", "leave inner",
                                        "leave outer"}),
              visitor.steps);
    // The mark that blocks changes during a walk must be gone, or the removals below would be
    // refused.
    EXPECT_FALSE(outer.isTraversing());
    outer.removeComponent(&inner);
    outer.removeComponent(&task);
    inner.removeComponent(&leaf);
}

namespace {

class RecordingApi : public ApiComponentC
{
public:
    void init(unsigned int) override { steps.push_back("init"); }
    void start(unsigned int) override { steps.push_back("start"); }
    void stop(unsigned int) override { steps.push_back("stop"); }
    bool waitForStop(int) override
    {
        steps.push_back("wait");
        return stops;
    }
    void kill(unsigned int) override { steps.push_back("kill"); }
    void cleanup(unsigned int) override { steps.push_back("cleanup"); }
    std::vector<std::string> steps;
    bool stops = true;
};

} // namespace

TEST(ApiComponent, ForwardsEveryStepToItsOwner)
{
    SysComponentContainerC container;
    RecordingApi api;
    container.addComponent(api.getForwardingComponent());
    container.init(0);
    container.start(0);
    // RecordingApi calls no base method, yet the state reaches RUNNING, so the forwarding
    // component keeps the state itself.
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_RUNNING, api.getForwardingComponent()->getSysComponentState());
    api.stops = false;
    container.removeComponent(api.getForwardingComponent());
    EXPECT_EQ((std::vector<std::string>{"init", "start", "stop", "wait", "kill", "wait", "kill", "cleanup"}),
              api.steps);

    ApiComponentC defaults;
    EXPECT_TRUE(defaults.getForwardingComponent()->waitForStop(10));
}
