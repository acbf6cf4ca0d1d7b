/*
 * Tests how child processes are started, awaited and killed, how parent and child meet through
 * named events, and how a process waits for a user interrupt. The children run this same
 * executable with one test selected. Tests whose names start with SUBROUTINE_ are the child halves
 * and skip themselves unless the filter names exactly them; main tests start them and judge the
 * result and the output passed on. Event pairs are built from the running test's info, and the two
 * halves find each other because their names differ just in that prefix.
 */
#include <arvolt/mockyard/NamedEventPair.h>
#include <arvolt/mockyard/Subroutines.h>
#include <arvolt/mockyard/TestHelper.h>
#include <arvolt/mockyard/UserInterruptRequest.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/File.h>
#include <Poco/PipeStream.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

namespace th = arvolt::testHelper;

// Longer than the 65536 bytes a Linux pipe holds by default, so a child writing it blocks until
// somebody reads. Parent and child run the same executable, so the parent can compare against the
// same text.
std::string const chattyOut(200000, 'o');
std::string const chattyErr(200000, 'e');

std::string executable()
{
    char buffer[4096];
    // The link target comes without a terminating zero, so the string is built from the returned
    // length. A failure returns -1 and gives an empty string.
    ssize_t const length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

// A subroutine test does its work only when a main test started it alone, by its full name.
bool startedAsSubroutine()
{
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // In the child the filter is, for example, "Subroutines.SUBROUTINE_Passes", equal to suite,
    // dot and test name. A full run with the filter "*" does not match, so the test is skipped
    // there.
    return GTEST_FLAG_GET(filter) == std::string(info->test_case_name()) + "." + info->name();
}

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave just the helper and the test body would run on.
#define SUBROUTINE_ONLY()                                                                                    \
    if (!startedAsSubroutine()) {                                                                            \
        GTEST_SKIP() << "runs as a subroutine of another test";                                              \
    }

TEST(Subroutines, SUBROUTINE_Passes)
{
    SUBROUTINE_ONLY();
    // Neither value is gtest's default, so both flags must have been set when the child was
    // started.
    EXPECT_TRUE(GTEST_FLAG_GET(also_run_disabled_tests));
    EXPECT_EQ(GTEST_FLAG_GET(color), "yes");
}

TEST(Subroutines, SUBROUTINE_FailsLoudly)
{
    SUBROUTINE_ONLY();
    // More than a pipe holds, on both streams, before the end.
    std::cout << "out-begin" << chattyOut << "out-end" << std::flush;
    std::cerr << "err-begin" << chattyErr << "err-end" << std::flush;
    // Leaves the process before gtest can report on this test, so the parent has just the nonzero
    // exit code to judge by.
    std::exit(3);
}

TEST(Subroutines, SUBROUTINE_WaitsForInput)
{
    SUBROUTINE_ONLY();
    int value = 0;
    // Blocks until input or end of file arrives. The parent sends none, so this child is still
    // running when it is to be killed.
    std::cin >> value;
}

TEST(Subroutines, WaitShowsTheFailingOneAndDoesNotBlockOnItsOutput)
{
    auto const subroutines = th::runSubroutines(executable(), {"Subroutines.SUBROUTINE_Passes",
                                                               "Subroutines.SUBROUTINE_FailsLoudly",
                                                               "Subroutines.SUBROUTINE_Passes"});
    // The result is keyed by test name: three names with one given twice make two entries.
    ASSERT_EQ(subroutines.size(), 2u);
    // Taken before the wait, because the output shown for a failing child has to begin with its
    // process id.
    int const failingPid = std::get<0>(subroutines.at("Subroutines.SUBROUTINE_FailsLoudly")).id();

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    bool const passed = th::waitForSubroutines(subroutines);
    std::string const out = ::testing::internal::GetCapturedStdout();
    std::string const err = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(passed);
    // Searching backwards from position 0 can match just at the very start, so this checks a
    // prefix.
    EXPECT_EQ(out.rfind(std::to_string(failingPid) + "\n", 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("out-begin" + chattyOut + "out-end"), std::string::npos);
    // The child's two streams must stay apart: its error text belongs on the parent's error
    // stream.
    EXPECT_EQ(out.find("err-begin"), std::string::npos);
    EXPECT_NE(err.find("err-begin" + chattyErr + "err-end"), std::string::npos);
    EXPECT_EQ(out.find("SUBROUTINE_Passes"), std::string::npos) << "a passing one shows nothing";

    // Each exit code is collected once: nothing is left to fail or to kill.
    EXPECT_TRUE(th::waitForSubroutines(subroutines));
    EXPECT_TRUE(th::terminateSubroutines(subroutines));
}

TEST(Subroutines, TerminateKillsTheOnesStillRunning)
{
    auto const subroutines = th::runSubroutines(executable(), {"Subroutines.SUBROUTINE_WaitsForInput"});
    ::testing::internal::CaptureStdout();
    // Having to kill a child counts as failure, and the output names the process id concerned.
    bool const passed = th::terminateSubroutines(subroutines);
    std::string const out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(passed);
    EXPECT_NE(out.find(std::to_string(std::get<0>(subroutines.begin()->second).id())), std::string::npos);
}

TEST(EventPair, SUBROUTINE_ReleaseEachOther)
{
    SUBROUTINE_ONLY();
    arvolt::NamedEventPair pair(*test_info_);
    // The child waits first and then sets, while the main test sets first and then waits. If both
    // waited first, neither would ever be released.
    pair.wait();
    pair.set();
}

TEST(EventPair, ReleaseEachOther)
{
    // Built before the child starts. A main test's pair replaces existing event files, and doing
    // that later could take them away from a child already using them.
    arvolt::NamedEventPair pair(*test_info_);
    auto const subroutines = th::runSubroutines(executable(), {"EventPair.SUBROUTINE_ReleaseEachOther"});
    pair.set();
    pair.wait();
    EXPECT_TRUE(th::waitForSubroutines(subroutines));
}

TEST(EventPair, MY_SUBROUTINE_T)
{
    // The prefix only counts at the start: this is a main test, whose events are keyed by files in
    // /tmp, also under another TMPDIR. Stale files of an earlier run are replaced by fresh ones.
    std::string const own = "/tmp/EventPairMY_SUBROUTINE_T.event";
    // The peer's file name has the prefix appended to the full test name, because the name does
    // not begin with it and there is nothing to strip.
    std::string const peer = "/tmp/EventPairMY_SUBROUTINE_TSUBROUTINE_.event";
    arvolt::testsupport::TempDir otherTemp;
    char const* const oldTemp = std::getenv("TMPDIR");
    // Copied, because setenv may invalidate the pointer getenv returned. A null pointer means the
    // variable was unset, and the end of the test then unsets it again instead of leaving it
    // empty.
    std::string const saved = oldTemp ? oldTemp : "";
    for (bool elsewhere : {false, true}) {
        if (elsewhere) {
            setenv("TMPDIR", (otherTemp.path() + "/").c_str(), 1);
        }
        for (auto const& file : {own, peer}) {
            // Gives each file five bytes, so a size of 0 below proves that it was replaced and not
            // merely found.
            th::createFile(file, "stale");
        }
        {
            arvolt::NamedEventPair pair(*test_info_);
            for (auto const& file : {own, peer}) {
                EXPECT_TRUE(Poco::File(file).exists()) << file;
                EXPECT_EQ(Poco::File(file).getSize(), 0u) << file << (elsewhere ? " with TMPDIR set" : "");
            }
        }
        for (auto const& file : {own, peer}) {
            th::deleteFile(file);
        }
    }
    if (oldTemp) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST(Interrupt, SUBROUTINE_UserInterrupt)
{
    SUBROUTINE_ONLY();
    // Blocked until the wait takes it, so the main test's signal cannot end the process first.
    sigset_t set;
    // Done before the request and the pair are created, so that any thread they start inherits the
    // mask. A signal that arrives meanwhile stays pending.
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &set, nullptr), 0);
    th::UserInterruptRequest request;
    arvolt::NamedEventPair pair(*test_info_);
    // Tells the main test that SIGINT is blocked by now; it sends the signal only after its own
    // wait returns.
    pair.set();
    request.waitForTerminationRequest();
}

TEST(Interrupt, UserInterrupt)
{
    arvolt::NamedEventPair pair(*test_info_);
    auto const subroutines = th::runSubroutines(executable(), {"Interrupt.SUBROUTINE_UserInterrupt"});
    auto const& entry = subroutines.begin()->second;
    pair.wait();
    // On Unix, Poco sends SIGINT here, the signal the child has blocked.
    Poco::Process::requestTermination(std::get<0>(entry).id());
    {
        Poco::PipeOutputStream input(*std::get<1>(entry));
        input << "1\n" << std::flush;
        input.close();
    }
    EXPECT_TRUE(th::waitForSubroutines(subroutines));
}

TEST(Interrupt, SUBROUTINE_SignalsItself)
{
    SUBROUTINE_ONLY();
    th::waitforTerminationRequest();
}

TEST(Interrupt, SignalsItself)
{
    auto const subroutines = th::runSubroutines(executable(), {"Interrupt.SUBROUTINE_SignalsItself"});
    ::testing::internal::CaptureStdout();
    bool const passed = th::waitForSubroutines(subroutines);
    std::string const out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(passed) << "the interrupt ends the process";
    EXPECT_NE(out.find("waiting for user interrupt..."), std::string::npos) << out;
}

} // namespace
