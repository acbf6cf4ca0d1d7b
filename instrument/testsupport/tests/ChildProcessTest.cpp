/*
 * Checks how the outcome of a function run in a child process gets back to the caller. One table
 * combines the ways a body can end (returning a text, exiting early, dying by a signal) with who
 * judges the ending. The returned text is the failure message, and an empty one means success.
 */
#include "testsupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::ChildEnding;

// How each ending of the body comes back, with the child's report judged here or by the caller.
TEST(RunInChild, AChildThatEndsWithoutItsReportFailsUnlessTheCallerJudgesTheEnding)
{
    struct Case
    {
        const char* name;
        std::function<std::string()> body;
        ChildEnding ending;
        std::string failure;
        bool exited;
        int exitCode;
        int signal;
    };
    const std::vector<Case> cases = {
        {"checks held", [] { return std::string(); }, ChildEnding::Reported, "", true, 0, 0},
        {"a check failed", [] { return std::string("wrong"); }, ChildEnding::Reported, "wrong", true, 0, 0},
        {"an exit before the report", []() -> std::string { ::_exit(3); }, ChildEnding::Reported,
         "the child ended without its report: exit code 3", true, 3, 0},
        {"a signal before the report",
         []() -> std::string {
             ::raise(SIGKILL);
             // Never reached, since SIGKILL can't be caught or ignored; it only satisfies the
             // return type.
             return "alive";
         },
         ChildEnding::Reported, "the child ended without its report: signal 9 (Killed)", false, -1, SIGKILL},
        {"an exit the caller reads", []() -> std::string { ::_exit(3); }, ChildEnding::Own, "", true, 3, 0},
        {"a signal the caller reads",
         []() -> std::string {
             ::raise(SIGKILL);
             return "alive";
         },
         ChildEnding::Own, "", false, -1, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bodies really exit or kill their own process, so calling one directly would end the
        // test program.
        const testsupport::ChildOutcome outcome = testsupport::runInChild(c.body, c.ending);
        EXPECT_TRUE(outcome.ran);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.exited, c.exited);
        // A child ended by a signal has no exit code and gives -1; one that exited gives signal 0.
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.signal, c.signal);
    }
}

} // namespace
