/*
 * Runs real scripts through the execution engine and checks when runs start, wait, are refused and
 * end. A test makes an engine, adds workflow XML, pushes into Plant.Values to trigger runs, and
 * reads what the scripts pushed into Plant.Out. Runs take place on pool threads, so tests wait for
 * reports before they compare them. Scripts built from GATED stay in place until openGate, which
 * lets a test look at running and waiting counts at leisure. Destroying the engine through finish
 * makes the list of reports final.
 */
#include "ScriptFixture.h"

#include <CustomTaskManager.h>
#include <ExecutionEngine.h>

#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/Environment.h>
#include <Poco/UUIDGenerator.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using arvolt::testsupport::waitUntil;
using taskweaver_test::ScriptFixture;

// Builds a configuration with one workflow whose script starts with the fixture's prelude, so
// report and repo are defined. CDATA lets the script hold "<" and "&" unescaped. Rules go into a
// single-quoted attribute as they are, so they must not contain a single quote or raw markup
// characters.
std::string workflowXml(std::string const& id, std::string const& script,
                        std::vector<std::pair<std::string, std::string>> const& subscriptions = {},
                        bool load = false)
{
    std::string xml = "<WorkflowConfig><Workflow id='" + id + "'" + (load ? " executionMode='Load'" : "") +
                      "><Script><![CDATA[" + ScriptFixture::prelude() + script +
                      "]]></Script><Subscriptions>";
    for (auto const& subscription : subscriptions) {
        xml += "<Subscription Stream='" + subscription.first + "' Rule='" + subscription.second + "'/>";
    }
    return xml + "</Subscriptions></Workflow></WorkflowConfig>";
}

// A script that reports the triggering sample's i32 (or "none"), once the gate stream has a sample.
std::string const GATED = "var gate = repo.GetHistoryStream('Plant.Gate');"
                          "while (gate.GetLatest() === null) { Sleep(5); }"
                          "var k = new NoticeSample().GetKey('i32'); report(k === undefined ? 'none' : k);";

// Blocks every push into its stream until released; tells when a push has arrived.
class BlockingSubscriber
{
public:
    // Runs on the pushing thread and holds it in native code. The flag is set under the mutex
    // before the notification, so waitEntered cannot miss it.
    void onPush(void const*, arvolt::core::streamcore::SubscriptionArgs&)
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives the mutex up, which lets waitEntered and release take it. Since released
        // is not reset, later pushes pass straight through.
        changed.wait(lock, [this] { return released; });
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate makes this return at once when the push came first; false means that none
        // arrived within 30 seconds.
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

class ExecutionEngineTest : public ScriptFixture
{
protected:
    ExecutionEngineTest()
    {
        gate = static_cast<arvolt::HistoryStream*>(
            streams.add("Plant.Gate", new arvolt::HistoryStream(textType, 1)));
        block = static_cast<arvolt::HistoryStream*>(
            streams.add("Plant.Block", new arvolt::HistoryStream(textType, 1)));
    }

    void makeEngine(int threads)
    {
        engine = std::make_unique<arvolt::ExecutionEngine>(
            log.logger, Poco::UUIDGenerator::defaultGenerator().createRandom(), &streams, &types, threads);
    }

    void push(int i32)
    {
        Sample sample(valuesType);
        sample.Set(sample.EntryId("i32"), 0, i32);
        values->pushNew(sample, arvolt::CallerId());
    }

    void openGate()
    {
        // A sample without any value is enough, because the script only asks whether GetLatest is
        // null. The gate then stays open for the later runs of the test.
        Sample sample(textType);
        gate->pushNew(sample, arvolt::CallerId());
    }

    std::vector<std::string> reports() const
    {
        std::vector<std::string> result;
        for (auto const& sample : out->getAll()) {
            result.push_back(sample.GetString(sample.EntryId("text")));
        }
        return result;
    }

    bool waitReports(std::size_t count)
    {
        // Accepts more reports than asked for; surplus ones show up when the test compares the
        // full list after finish.
        return waitUntil([&] { return out->size() >= count; });
    }

    // Ends every run, so that what has run is final.
    void finish() { engine.reset(); }

    arvolt::HistoryStream* gate = nullptr;
    arvolt::HistoryStream* block = nullptr;
    // Declared last and in the derived class, so it is destroyed first, while the streams, types
    // and logger its runs use still exist.
    std::unique_ptr<arvolt::ExecutionEngine> engine;
};

TEST_F(ExecutionEngineTest, AMatchingPushRunsTheScriptOnAPoolThread)
{
    makeEngine(2);
    engine->addWorkflow(workflowXml("w", GATED, {{"Plant.Values", "i32 == 7"}}));
    // Adding a workflow that has a subscription, and is not in load mode, starts nothing by
    // itself.
    EXPECT_EQ(engine->runningCount() + engine->waitingCount(), 0u);
    push(1);
    push(7); // returns although the run waits for the gate
    // One run, not two: the push of 1 did not match the rule "i32 == 7".
    EXPECT_EQ(engine->runningCount(), 1u);
    openGate();
    ASSERT_TRUE(waitReports(1));
    finish();
    EXPECT_EQ(reports(), std::vector<std::string>{"7"});
    EXPECT_EQ(failureLine(), "");
}

TEST_F(ExecutionEngineTest, RunsOnceWhenAddedWithoutSubscriptionsOrInLoadMode)
{
    openGate();
    makeEngine(1);
    engine->addWorkflow(workflowXml("plain", GATED));
    ASSERT_TRUE(waitReports(1));
    // In load mode the workflow runs once when added, reporting "none" for want of a triggering
    // sample, and is subscribed too, so the push below gives the "3".
    engine->addWorkflow(workflowXml("load", GATED, {{"Plant.Values", ""}}, true));
    ASSERT_TRUE(waitReports(2));
    push(3);
    ASSERT_TRUE(waitReports(3));
    finish();
    EXPECT_EQ(reports(), (std::vector<std::string>{"none", "none", "3"}));
}

TEST_F(ExecutionEngineTest, ARemovedWorkflowIsReachedByNoPush)
{
    openGate();
    makeEngine(1);
    std::string const xml = workflowXml("w", GATED, {{"Plant.Values", ""}});
    engine->addWorkflow(xml);
    push(1);
    ASSERT_TRUE(waitReports(1));
    engine->removeWorkflow(xml);
    push(2);
    finish();
    EXPECT_EQ(reports(), std::vector<std::string>{"1"});
    // Shows the removal directly, without depending on the timing of a run that should not happen.
    EXPECT_FALSE(values->hasSubscriptions());
}

// Traces one id through the engine: adding 'w' again with script B runs the stored A a second
// time. Removal goes by the id alone, so XML with another script still removes it, and only then
// does a new definition, C, take hold.
TEST_F(ExecutionEngineTest, AKnownIdKeepsItsDefinitionUntilRemoved)
{
    makeEngine(1);
    engine->addWorkflow(workflowXml("w", "report('A');"));
    ASSERT_TRUE(waitReports(1));
    engine->addWorkflow(workflowXml("w", "report('B');"));
    ASSERT_TRUE(waitReports(2));
    engine->removeWorkflow(workflowXml("w", "report('ignored');"));
    engine->addWorkflow(workflowXml("w", "report('C');"));
    ASSERT_TRUE(waitReports(3));
    finish();
    EXPECT_EQ(reports(), (std::vector<std::string>{"A", "A", "C"}));
}

TEST_F(ExecutionEngineTest, AMissingStreamFailsTheAddAndKeepsNothing)
{
    makeEngine(1);
    try {
        // The first stream exists and the second does not, so the subscription already made on
        // Plant.Values has to be undone.
        engine->addWorkflow(workflowXml("w", "report('first');", {{"Plant.Values", ""}, {"No.Such", ""}}));
        FAIL() << "added";
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "Event trigger cannot be created. Reason: Stream 'No.Such' does not exist.");
    }
    EXPECT_FALSE(values->hasSubscriptions());
    // The same id runs the new script, which shows that the failed add did not leave its
    // definition behind.
    engine->addWorkflow(workflowXml("w", "report('second');"));
    ASSERT_TRUE(waitReports(1));
    finish();
    EXPECT_EQ(reports(), std::vector<std::string>{"second"});
}

TEST_F(ExecutionEngineTest, SixteenRunsWaitInOrderAndTheNextIsRefusedAtThePusher)
{
    makeEngine(1);
    engine->addWorkflow(workflowXml("w", "report('started ' + new NoticeSample().GetKey('i32'));" + GATED,
                                    {{"Plant.Values", ""}}));
    push(1);
    // Once run 1 has reported, it occupies the only thread and is held at the gate, so pushes 2 to
    // 17 all have to wait, 16 runs in total.
    ASSERT_TRUE(waitReports(1));
    for (int i = 2; i <= 17; ++i) {
        push(i);
    }
    EXPECT_EQ(engine->waitingCount(), 16u);
    try {
        // The refusal travels through the stream's notification and comes out of the push call
        // itself.
        push(18);
        FAIL() << "queued";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Error starting new workflow task - run out of resources.");
    }
    openGate();
    // 17 runs with two reports each, "started i" and then i. With a single thread a run ends
    // before the next begins, so the pairs do not interleave.
    ASSERT_TRUE(waitReports(34));
    finish();
    std::vector<std::string> expected;
    for (int i = 1; i <= 17; ++i) {
        expected.push_back("started " + std::to_string(i));
        expected.push_back(std::to_string(i));
    }
    EXPECT_EQ(reports(), expected);
}

TEST_F(ExecutionEngineTest, NoRunWaitsWhileAThreadIsFree)
{
    makeEngine(1);
    engine->addWorkflow(
        workflowXml("w", "report(new NoticeSample().GetKey('i32'));", {{"Plant.Values", ""}}));
    // Each push comes right after the previous run has reported, while its thread is finishing.
    for (int i = 1; i <= 200; ++i) {
        // The repetition aims at the short gap between a run's report and its thread becoming
        // free. A run queued in that gap must still be picked up, though no further push comes to
        // set it going.
        push(i);
        ASSERT_TRUE(waitUntil([&] { return lastReport() == std::to_string(i); }))
            << "run " << i << " stayed waiting";
    }
}

TEST_F(ExecutionEngineTest, RemovingReleasesTheWaitingRunsAndCancelsTheRunningOne)
{
    makeEngine(1);
    std::string const xml =
        workflowXml("w", "report('started'); while (true) { Sleep(5); }", {{"Plant.Values", ""}});
    engine->addWorkflow(xml);
    engine->addWorkflow(workflowXml("other", GATED, {{"Plant.Values", "i32 == 3"}}));
    push(1);
    ASSERT_TRUE(waitReports(1));
    push(2);
    push(3);
    // Sample 2 adds one waiting run of 'w'. Sample 3 adds one of 'w' and one of 'other', whose
    // rule it matches, which makes three.
    EXPECT_EQ(engine->waitingCount(), 3u);
    engine->removeWorkflow(xml);
    // Only the other workflow's run is left, waiting or already on the thread.
    EXPECT_LE(engine->waitingCount(), 1u);
    openGate();
    ASSERT_TRUE(waitReports(2));
    finish();
    EXPECT_EQ(reports(), (std::vector<std::string>{"started", "3"}));
}

// The script's push is stuck in BlockingSubscriber, where cancelling the script has no effect, so
// removeWorkflow stops waiting and logs the task's name. After the release the script goes on into
// its endless loop, and there the earlier cancellation ends it.
TEST_F(ExecutionEngineTest, ARunBlockedInNativeCodeIsGivenUpAfterTheStopWait)
{
    BlockingSubscriber subscriber;
    block->subscribe(arvolt::core::streamcore::StreamSubscription(
        arvolt::core::streamcore::Always(), Poco::delegate(&subscriber, &BlockingSubscriber::onPush)));
    makeEngine(1);
    std::string const xml =
        workflowXml("stuck", "repo.GetHistoryStream('Plant.Block').PushNew({text: 'x'}); while (true) {}");
    engine->addWorkflow(xml);
    ASSERT_TRUE(subscriber.waitEntered());
    engine->removeWorkflow(xml);
    EXPECT_EQ(log.channel->texts(Poco::Message::PRIO_ERROR),
              std::vector<std::string>{"Stopping task failed: name=[stuck]"});
    subscriber.release();
    // The subscriber lives on this test's stack while the engine outlives it, so the run has to be
    // over before the test returns.
    ASSERT_TRUE(waitUntil([&] { return engine->runningCount() == 0; }));
    EXPECT_EQ(failureLine(), "Script execution failed. Reason: RangeError: execution timeout");
}

TEST_F(ExecutionEngineTest, AnEndlessLoopIsEndedByTheCancellation)
{
    makeEngine(1);
    std::string const xml = workflowXml("loop", "report('started'); while (true) {}");
    engine->addWorkflow(xml);
    ASSERT_TRUE(waitReports(1));
    engine->removeWorkflow(xml);
    // Unlike a run blocked in native code, a loop inside the script reacts to the cancellation
    // before the stop wait is over.
    EXPECT_FALSE(log.channel->contains("Stopping task failed"));
    ASSERT_TRUE(waitUntil([&] { return engine->runningCount() == 0; }));
    EXPECT_EQ(failureLine(), "Script execution failed. Reason: RangeError: execution timeout");
}

TEST_F(ExecutionEngineTest, DestructionEndsRunningRunsAndReleasesWaitingOnes)
{
    makeEngine(1);
    engine->addWorkflow(
        workflowXml("w", "report('started'); while (true) { Sleep(1000); }", {{"Plant.Values", ""}}));
    push(1);
    ASSERT_TRUE(waitReports(1));
    // Five waiting runs stay below the limit of 16, so no push is refused. They must be dropped,
    // not started, when the engine goes: a second "started" would show otherwise.
    for (int i = 0; i < 5; ++i) {
        push(i);
    }
    finish();
    EXPECT_EQ(reports(), std::vector<std::string>{"started"});
}

TEST_F(ExecutionEngineTest, AFailingScriptIsLoggedWithItsWorkflow)
{
    makeEngine(1);
    engine->addWorkflow(workflowXml("bad", "throw new Error('broken');"));
    ASSERT_TRUE(log.channel->waitFor("Script execution failed. Reason: Error: broken"));
    finish();
    // The engine reports no failure of its own: a script's error is the engine's log line only.
    EXPECT_FALSE(log.channel->contains("Execution of workflow 'bad' was not successful"));
}

TEST(CustomTaskManagerTest, CapacityFollowsTheConfigurationAndGrowsOnlyAboveOne)
{
    arvolt::testsupport::CapturedLogger log;
    // Zero and negative settings both fall back to the number of processors.
    for (int configured : {0, -3}) {
        arvolt::CustomTaskManager manager(configured, log.logger);
        EXPECT_EQ(manager.capacity(), static_cast<int>(Poco::Environment::processorCount()));
    }
    arvolt::CustomTaskManager manager(1, log.logger);
    EXPECT_EQ(manager.capacity(), 1);
    // Increases of zero or less are ignored, so the capacity stays at 1; adding 2 then gives 3.
    manager.increaseCapacity(0);
    manager.increaseCapacity(-1);
    EXPECT_EQ(manager.capacity(), 1);
    manager.increaseCapacity(2);
    EXPECT_EQ(manager.capacity(), 3);
}

} // namespace
