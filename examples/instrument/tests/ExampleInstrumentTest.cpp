/*
 * Starts the instrument example as a child process and judges it from outside, by its exit code
 * and its printed text. Each test gives an ExampleRun a home path in the fixture's temporary
 * folder, waits for the exit and searches the output file. The tests that measure skip themselves
 * when the output says that the namespaces could not be had. They also take the redis-server's pid
 * from that output, to check that the server ended with the run.
 */
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

// One run of the instrument example in a process group of its own (so that a test can send it what
// Ctrl-C sends a terminal's foreground group), its output in a file.
class ExampleRun
{
public:
    ExampleRun(const std::string& home, std::vector<std::string> arguments) : m_output(home + ".out")
    {
        arguments.insert(arguments.begin(), INSTRUMENT_EXAMPLE);
        m_pid = ::fork();
        // Parent and child both call setpgid, so the group exists before the child execs and
        // before the parent signals it, whichever runs first after the fork.
        if (m_pid == 0) {
            ::setpgid(0, 0);
            ::setenv("TAV_EXAMPLE_HOME", home.c_str(), 1);
            // If the program cannot be started, the child exits with 127, a code that no test here
            // accepts.
            testsupport::execWithOutput(arguments, m_output, m_output);
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
    }
    ~ExampleRun()
    {
        // The negative pid signals the whole group, so a failed assertion or a missed deadline
        // leaves no member of it running. The waitpid then reaps the child.
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    std::string output() const { return testsupport::readFile(m_output); }
    void interrupt() const { ::kill(-m_pid, SIGINT); }

    // The exit code, or -1 when it did not end by the deadline (then it is killed).
    int waitForExit(std::chrono::seconds deadline)
    {
        int status = 0;
        // With WNOHANG, waitpid answers 0 while the child runs, and its pid once it has ended and
        // been reaped.
        const bool ended =
            testsupport::waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, deadline);
        if (!ended) {
            return -1;
        }
        // The system may give a reaped pid to another process: -1 keeps the destructor from
        // signalling that one.
        m_pid = -1;
        // Death by a signal is told as a shell does: SIGKILL (9) gives 128 + 9 = 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    std::string m_output;
    pid_t m_pid = -1;
};

// The redis-server's pid the run told.
pid_t redisPid(const std::string& output)
{
    std::smatch match;
    const std::regex pattern("redis-server \\(pid ([0-9]+)\\)");
    // "redis-server (pid 4711)" gives 4711; without such text the answer is -1, which gone()
    // refuses.
    return std::regex_search(output, match, pattern) ? static_cast<pid_t>(std::stol(match[1])) : -1;
}

bool gone(pid_t pid)
{
    // Signal 0 only asks whether the process exists. The test for pid > 0 comes first because kill
    // takes 0 and negative numbers as groups of processes.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Must match the example's own wording: otherwise a machine without these namespaces fails the
// tests instead of skipping them.
const char* const c_noNamespaces = "The run needs a private mount and network namespace";
constexpr std::chrono::seconds c_runDeadline{240};

class ExampleInstrument : public testing::Test
{
protected:
    testsupport::TempDir m_dir;
};

} // namespace

TEST_F(ExampleInstrument, MeasuresStoresListsAndShowsTheLoggersRecordsThenStopsEverything)
{
    const std::string home = m_dir.file("run");
    ExampleRun run(home, {});
    const int code = run.waitForExit(c_runDeadline);
    const std::string out = run.output();
    if (out.find(c_noNamespaces) != std::string::npos) {
        GTEST_SKIP() << out;
    }
    ASSERT_EQ(code, 0) << out;
    EXPECT_THAT(out, HasSubstr("Run folder: " + home));
    EXPECT_THAT(out, HasSubstr("rangeprobe: Finished cycle #3"));
    EXPECT_THAT(out,
                HasSubstr("Measured: 3 cycles of 20000 measurements; rangeprobe ended with exit code 0"));
    // Three cycles stored three sequences, each with its scan, and dirlist lists them.
    for (const char* sequence : {"1", "2", "3"}) {
        // The leading [1-9] refuses a scan of 0 bytes.
        EXPECT_THAT(out, testing::ContainsRegex(std::string("Stored: sequence ") + sequence +
                                                ": entry [0-9]+ \\(scan, [1-9][0-9]* bytes\\)"));
    }
    EXPECT_THAT(out, testing::ContainsRegex("Logger: [1-9][0-9]* records in Redis under LOG:ENTRIES"));
    EXPECT_THAT(out, HasSubstr("Where: the run's folder " + home));
    EXPECT_TRUE(std::filesystem::exists(home + "/tavrino/datasequence_3.proto"));
    EXPECT_TRUE(gone(redisPid(out))) << out;
}

TEST_F(ExampleInstrument, SecondsMeasureCycleAfterCycleUntilTheyPass)
{
    const std::string home = m_dir.file("run");
    ExampleRun run(home, {"--seconds", "8"});
    const int code = run.waitForExit(c_runDeadline);
    const std::string out = run.output();
    if (out.find(c_noNamespaces) != std::string::npos) {
        GTEST_SKIP() << out;
    }
    ASSERT_EQ(code, 0) << out;
    // How many cycles fit into 8 seconds depends on the machine, so only the first is required.
    EXPECT_THAT(out, HasSubstr("rangeprobe: Finished cycle #1"));
    EXPECT_THAT(out, testing::ContainsRegex("Logger: [1-9][0-9]* records in Redis"));
    EXPECT_TRUE(gone(redisPid(out))) << out;
}

TEST_F(ExampleInstrument, CtrlCStopsEverythingItStarted)
{
    const std::string home = m_dir.file("run");
    ExampleRun run(home, {"--seconds", "600"});
    // Waits for the probe's first line, so that the signal meets a run that is under way.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const std::string out = run.output();
            return out.find("rangeprobe: ") != std::string::npos ||
                   out.find(c_noNamespaces) != std::string::npos;
        },
        std::chrono::seconds(120)))
        << run.output();
    if (run.output().find(c_noNamespaces) != std::string::npos) {
        GTEST_SKIP() << run.output();
    }
    run.interrupt();
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 130) << run.output();
    const std::string out = run.output();
    // The exit code alone proves little: a run killed outright by SIGINT would also give 128 + 2 =
    // 130. This line shows that the signal was handled.
    EXPECT_THAT(out, HasSubstr("Signal 2 received: stopped."));
    EXPECT_TRUE(gone(redisPid(out))) << out;
}

TEST_F(ExampleInstrument, HelpAndBadOptions)
{
    const std::string home = m_dir.file("run");
    {
        ExampleRun run(home, {"--help"});
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0);
        EXPECT_THAT(run.output(), HasSubstr("--seconds N"));
    }
    // Zero, text, a negative number and an empty argument must all end with 2, apart from the 1 of
    // a failed run.
    for (const char* bad : {"0", "abc", "-3", ""}) {
        ExampleRun run(home, {"--seconds", bad});
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 2) << bad;
        EXPECT_THAT(run.output(), HasSubstr("--seconds wants a whole number")) << bad;
    }
    ExampleRun run(home, {"--frobnicate"});
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 2);
    EXPECT_THAT(run.output(), HasSubstr("unknown option '--frobnicate'"));
}
