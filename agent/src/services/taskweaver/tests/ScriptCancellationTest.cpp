#include "ScriptFixture.h"

#include <chrono>
#include <future>
#include <string>

namespace {

using arvolt::testsupport::waitUntil;
using taskweaver_test::ScriptFixture;

// A script run on a thread of its own, cancelled once it has reported "started".
class ScriptCancellationTest : public ScriptFixture
{
protected:
    // True when the run ended within the deadline after being cancelled.
    bool endsOnceCancelled(std::string const& script)
    {
        auto engine = newEngine();
        std::string const source = prelude() + "report('started');" + script + "; report('finished');";
        std::future<void> run = std::async(std::launch::async, [&] { engine->executeScript(source); });
        if (!waitUntil([&] { return !out->empty(); })) {
            ADD_FAILURE() << "the script did not start";
        }
        engine->cancelExecution();
        if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Nothing else can end it: leave no thread behind that touches freed streams.
            std::abort();
        }
        return true;
    }
};

TEST_F(ScriptCancellationTest, AScriptAskingForCancellationEnds)
{
    EXPECT_TRUE(endsOnceCancelled("while (!CancellationRequested() && !values.CancellationRequested()) {}"));
}

struct StopCase
{
    char const* script;
    bool endless; // false: only a sleep, which returns early and lets the short rest run
};

StopCase const stopCases[] = {
    {"while (true) {}", true},
    {"for (;;) { try { while (true) {} } catch (e) {} }", true},
    {"while (true) { Sleep(10); }", true},
    {"Sleep(600000)", false},
    {"Sleep(1e12)", false},
    {"Sleep(600000); while (true) {}", true},
};

class StopTest : public ScriptCancellationTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(StopTest, EndsOnceCancelledAndAnEndlessOneWithTheLoggedFailure)
{
    SCOPED_TRACE(GetParam().script);
    EXPECT_TRUE(endsOnceCancelled(GetParam().script));
    if (GetParam().endless) {
        EXPECT_EQ(lastReport(), "started");
        EXPECT_EQ(failureLine(), "Script execution failed. Reason: RangeError: execution timeout");
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, StopTest, ::testing::ValuesIn(stopCases));

TEST_F(ScriptCancellationTest, SleepWithoutAPositiveDurationReturnsAtOnce)
{
    // Unbounded durations would hold the test here: each returns without any cancellation.
    EXPECT_EQ(run("Sleep(-1); Sleep(NaN); Sleep('x'); Sleep(-1e12); Sleep(0); Sleep(); report('done');"),
              "done");
    EXPECT_EQ(failureLine(), "");
}

TEST_F(ScriptCancellationTest, CancellationIsPerRun)
{
    auto cancelled = newEngine();
    cancelled->cancelExecution();
    auto other = newEngine();
    other->executeScript(prelude() + "report(CancellationRequested());");
    EXPECT_EQ(lastReport(), "false");
    // Cancelled before it starts, an endless run ends at its first check.
    cancelled->executeScript(prelude() + "while (true) {}");
    EXPECT_EQ(failureLine(), "Script execution failed. Reason: RangeError: execution timeout");
}

} // namespace
