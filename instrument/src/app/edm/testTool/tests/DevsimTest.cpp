/*
 * Runs the real rangeprobe-devsim program in a child process and judges it from outside, by its
 * exit code, its printed text and the data directory it leaves behind. The child sees the test's
 * temporary folder as /tmp, so out.txt, err.txt and code.txt written there are the channel through
 * which results come back to code(), out() and err(). A test first starts the program with run or
 * runWithUnreadOutput, then skips if the namespace could not be had, then checks outcome.failure,
 * and only after that reads the exit code and texts. A further run in the same test overwrites the
 * files of the one before.
 */
#include "datadirectory/DataDirectory.h"
#include "tavrinolog/TavrinoLogger.h"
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

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing::HasSubstr;

namespace {

// Runs rangeprobe-devsim in a child whose "/tmp" is the test's folder (the data directory and the
// program's output land there); with a trigger text the child gets SIGINT once its output shows it.
class Devsim : public testing::Test
{
protected:
    testsupport::ChildOutcome run(std::vector<std::string> arguments, const std::string& interruptAfter = {})
    {
        // The program's path becomes argv[0], so callers pass options only.
        arguments.insert(arguments.begin(), RANGEPROBE_DEVSIM);
        return testsupport::runInPrivateMountNamespace(
            {{m_dir.path().string(), "/tmp"}}, [&]() -> std::string {
                // The lambda is the parent of the program under test: it forks, watches and reaps
                // the child, and answers an empty string for success or a text that says what went
                // wrong.
                const pid_t pid = ::fork();
                if (pid == 0) {
                    testsupport::execWithOutput(arguments, "/tmp/out.txt", "/tmp/err.txt");
                    ::_exit(127);
                }
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                // Without a trigger text the flag starts as true, so no signal is sent and the
                // check at the end of the lambda passes.
                bool interrupted = interruptAfter.empty();
                int status = 0;
                // WNOHANG makes waitpid answer 0 while the child still runs; once it has ended,
                // this same call has reaped it and filled status.
                while (::waitpid(pid, &status, WNOHANG) == 0) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        ::kill(pid, SIGKILL);
                        ::waitpid(pid, &status, 0);
                        return "rangeprobe-devsim did not end";
                    }
                    // The whole output file is read again on each round, so the trigger is found
                    // however the child's writes were split. It must reach the file while the
                    // child still runs, or no signal is sent.
                    if (!interrupted &&
                        testsupport::readFile("/tmp/out.txt").find(interruptAfter) != std::string::npos) {
                        ::kill(pid, SIGINT);
                        // Keeps later rounds from sending SIGINT again while the child is still
                        // shutting down.
                        interrupted = true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                // A child killed by a signal has no exit code, so an unhandled SIGINT shows up
                // here as a failure and not as some value of code().
                if (!WIFEXITED(status)) {
                    return "rangeprobe-devsim ended by signal " + std::to_string(WTERMSIG(status));
                }
                // The lambda can only hand back a text, so the exit code travels through a file in
                // the shared folder.
                testsupport::writeFile("/tmp/code.txt", std::to_string(WEXITSTATUS(status)));
                // A run that should have been interrupted but ended by itself counts as a failure,
                // even with exit code 0.
                return interrupted ? std::string() : "the run ended before it was interrupted";
            });
    }
    // As run, with standard output a pipe that nobody reads until the child's data producer has ended
    // (or the child has); then it is read to its end, and its lines other than distance records kept.
    testsupport::ChildOutcome runWithUnreadOutput(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), RANGEPROBE_DEVSIM);
        return testsupport::runInPrivateMountNamespace(
            {{m_dir.path().string(), "/tmp"}}, [&]() -> std::string {
                // A pipe holds only a limited amount; once it is full, the child's writes to
                // standard output block until the parent reads. That is how this method stalls the
                // consumer without touching the program.
                int pipeEnds[2];
                if (::pipe(pipeEnds) != 0) {
                    return "no pipe";
                }
                const pid_t pid = ::fork();
                if (pid == 0) {
                    const int err = ::open("/tmp/err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    ::dup2(pipeEnds[1], 1);
                    ::dup2(err, 2);
                    ::close(pipeEnds[0]);
                    // execv wants an array of writable char pointers closed by a null pointer. The
                    // pointers refer to the strings in arguments, which stay alive until the exec
                    // replaces the process.
                    std::vector<char*> argv;
                    for (auto& a : arguments) {
                        argv.push_back(a.data());
                    }
                    argv.push_back(nullptr);
                    ::execv(argv[0], argv.data());
                    ::_exit(127);
                }
                ::close(pipeEnds[1]);
                const std::string producer = "EdmDataProducer";
                bool started = false;
                // Waits without reading. The wait ends when the producer thread has come and gone,
                // when the child has exited, or after 60 seconds.
                const bool ended = testsupport::waitUntil(
                    [&] {
                        const bool running = hasThread(pid, producer);
                        // Right after the fork the thread does not exist yet. Without this latch
                        // the first round would take "not there yet" for "already ended" and start
                        // to read too early.
                        started = started || running;
                        // WNOWAIT leaves the child unreaped, so the waitpid further down still
                        // gets its status. The zeroed info matters because si_pid stays 0 when no
                        // child has ended yet.
                        siginfo_t info{};
                        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
                        return (started && !running) || info.si_pid == pid;
                    },
                    std::chrono::seconds(60));
                std::string out;
                std::string line;
                char buffer[65536];
                ssize_t got;
                // Reading also unblocks the child so that it can finish. The end of the pipe is
                // reported only when no write end is open, which is why the parent closed its own
                // copy after the fork.
                while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
                    for (ssize_t i = 0; i < got; ++i) {
                        // A line may be split over two reads, so it is built up outside the loop
                        // and emptied only after its newline.
                        line += buffer[i];
                        if (buffer[i] != '\n') {
                            continue;
                        }
                        // A record line starts with its 48-bit value: "%12.12llX; ".
                        const bool record = line == "WFD data:\n" || (line.size() > 13 && line[12] == ';');
                        // The twelve digits fill indexes 0 to 11, so in "00000000ABCD; " the
                        // semicolon stands at index 12. Dropping these lines keeps millions of
                        // records out of memory and out of out.txt.
                        if (!record) {
                            out += line;
                        }
                        line.clear();
                    }
                }
                ::close(pipeEnds[0]);
                int status = 0;
                ::waitpid(pid, &status, 0);
                testsupport::writeFile("/tmp/out.txt", out);
                // Checked only after the pipe is drained and the child reaped, so a timeout leaves
                // no zombie and out.txt is there to look at.
                if (!ended) {
                    return "the data producer did not end";
                }
                if (!WIFEXITED(status)) {
                    return "rangeprobe-devsim ended by signal " + std::to_string(WTERMSIG(status));
                }
                testsupport::writeFile("/tmp/code.txt", std::to_string(WEXITSTATUS(status)));
                return std::string();
            });
    }
    // Looks for a thread by name in the process's task folder under /proc. Linux keeps at most 15
    // characters of a thread name, and "EdmDataProducer" has exactly 15; a longer name would never
    // match.
    static bool hasThread(pid_t pid, const std::string& name)
    {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        // With an error code the iterator does not throw when the folder cannot be opened, for
        // example because the process is gone; the loop is then empty and the answer is false.
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::string comm = testsupport::readFile((task.path() / "comm").string());
            if (comm.substr(0, comm.find('\n')) == name) {
                return true;
            }
        }
        return false;
    }
    // The leading zero turns an empty text into 0 where stoi would throw, and "106" into "0106",
    // still read as decimal 106. A 0 therefore says something only after outcome.failure was found
    // empty.
    int code() const { return std::stoi("0" + testsupport::readFile(m_dir.file("code.txt"))); }
    std::string out() const { return testsupport::readFile(m_dir.file("out.txt")); }
    std::string err() const { return testsupport::readFile(m_dir.file("err.txt")); }

    testsupport::TempDir m_dir;
};

} // namespace

TEST_F(Devsim, TestModeStoresOneScan)
{
    const auto outcome = run({"-T", "-D", "2", "-m", "5000", "-s", "-q"});
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    ASSERT_EQ(outcome.failure, "");
    ASSERT_EQ(code(), 0) << err();

    tgx::TavrinoLogger logger("devsimtest");
    tgx::DataDirectory directory(m_dir.file("tavrino"), logger, true);
    const auto entries = directory.getAllEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().second.type(), tgx::DataEntry::SCAN);
    const auto payload = directory.getDataForUuid(entries.front().first, 1u << 20, 0);
    ASSERT_TRUE(payload);
    // More than one 8-byte header must be there, or the walk below would prove nothing.
    ASSERT_GT(payload->size(), 8u);
    EXPECT_EQ(payload->substr(0, 4), std::string("\x01\x08\x01\x01", 4));
    // Every chunk carries its header: walking the lengths ends at the payload's end, past 5000 records.
    std::size_t at = 0;
    std::size_t records = 0;
    while (at + 8 <= payload->size()) {
        const auto* h = reinterpret_cast<const unsigned char*>(payload->data() + at);
        // The length is little-endian in bytes 4 to 7: 30 75 00 00 gives 0x7530 = 30000 bytes,
        // that is 5000 records of 6 bytes. The top byte is widened first because shifting it as an
        // int could reach the sign bit.
        const std::size_t length = h[4] | (h[5] << 8) | (h[6] << 16) | (std::size_t{h[7]} << 24);
        records += length / 6;
        at += 8 + length;
    }
    // A chunk cut short would carry the position past the end, and stray bytes would leave it
    // before the end.
    EXPECT_EQ(at, payload->size());
    EXPECT_GE(records, 5000u);
    EXPECT_EQ(directory.getSequenceForId(entries.front().second.seqNr()).getProto().state(),
              tavrino::app::SeqInfoMessage::FINISHED);
}

TEST_F(Devsim, TheDefaultOptionsMeasureCompletelyAtTheLockedSpeed)
{
    // The defaults: raw data of both front ends, FPGA-triggered with the motor on; a count so that it ends.
    struct Case
    {
        std::vector<std::string> arguments;
        int cycles;
    };
    const Case cases[] = {{{"-m", "2000"}, 1}, {{"-m", "2000", "--loop", "3"}, 3}, {{"-m", "2000", "-c"}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto outcome = run(c.arguments);
        if (!outcome.ran) {
            GTEST_SKIP() << outcome.skipReason;
        }
        ASSERT_EQ(outcome.failure, "");
        EXPECT_EQ(code(), 0) << err();
        EXPECT_EQ(err(), "") << "no failed lock, trigger or measurement";
        const std::string text = out();
        EXPECT_THAT(text, HasSubstr("locked.\n"));
        // The trigger measures the speed the motor locked to: 540 ticks turn the mirror at 29.9 Hz.
        EXPECT_THAT(text,
                    HasSubstr("Using FPGA triggered mode; current fast axis speed measured = 29.9Hz\n"));
        EXPECT_THAT(text, testing::Not(HasSubstr("ZIRK: Waiting for data timed out")));
        EXPECT_THAT(text, testing::Not(HasSubstr("Edm scan was NOT successful")));
        // Every cycle prints all its raw records, counted from 1, in order and in time.
        std::size_t records = 0;
        // Each record numbered 1 is taken as the start of a cycle.
        int cycles = 0;
        bool inOrder = true;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            unsigned number = 0;
            unsigned id = 0;
            unsigned time = 0;
            // Only raw record lines yield all three fields; other text the program prints is
            // passed over.
            if (std::sscanf(line.c_str(), "%u -> ID:%u; TS:%X;", &number, &id, &time) == 3) {
                cycles += number == 1 ? 1 : 0;
                // The number restarts after 2000 records: with 2000 already counted, the next must
                // be 1. Identifiers alternate from 0. Time stamps grow by 250 and wrap at 32 bits:
                // record 17 has FFFFFFA0 and record 18 has 0000009A.
                inOrder = inOrder && number == records % 2000 + 1 && id == (number - 1) % 2 &&
                          time == 0xFFFFF000u + (number - 1) * 250u;
                ++records;
            }
        }
        EXPECT_EQ(records, 2000u * static_cast<std::size_t>(c.cycles));
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_TRUE(inOrder);
    }
}

TEST_F(Devsim, AConsumerThatCannotKeepUpFailsTheMeasurement)
{
    // Nobody reads the printed records: the consumer blocks, the queue fills and the producer fails.
    // The failed cycle is the last one.
    const auto outcome = runWithUnreadOutput({"-D", "2", "-m", "6000000", "-s", "--loop", "2"});
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    ASSERT_EQ(outcome.failure, "") << err();
    EXPECT_EQ(code(), 106) << err();
    EXPECT_THAT(err(), HasSubstr("Measuring failed!\nEDM error state: ERR_GENERAL!\n"));
    // Which check fails first depends on the machine's load (the full queue, or the scan buffer that
    // the blocked consumer no longer drains); that the producer failed does not.
    EXPECT_THAT(out(), HasSubstr("dataProducer ended after exceptions happend"));
    // The failed cycle still reports its end, and the missing second one shows that the loop
    // stopped although two were asked for.
    EXPECT_THAT(out(), HasSubstr("Finished cycle #1\n"));
    EXPECT_THAT(out(), testing::Not(HasSubstr("Finished cycle #2")));
}

TEST_F(Devsim, WithoutOptionsARunMeasuresUntilSigint)
{
    // The trigger is the hundredth record, so the signal arrives while data is flowing.
    const auto outcome = run({}, "000100 -> ID:");
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    ASSERT_EQ(outcome.failure, "") << err();
    EXPECT_EQ(code(), 0) << err();
    EXPECT_THAT(err(), testing::Not(HasSubstr("EDM error state")));
    EXPECT_THAT(err(), testing::Not(HasSubstr("FPGA sems NOT to trigger")));
}

TEST_F(Devsim, SigintEndsAnEndlessRun)
{
    // Here the signal comes as soon as the producer reports its start, not after a number of
    // records.
    const auto outcome = run({"-D", "2", "-m", "0", "-q"}, "dataProducer started");
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    ASSERT_EQ(outcome.failure, "") << out() << err();
    EXPECT_EQ(code(), 0) << err() << out();
}

TEST_F(Devsim, ALinkedOrForeignDataDirectoryIsRefusedBeforeTheScan)
{
    // Both exist, so that the data directory never falls back to its default path outside the test.
    const std::string target = m_dir.file("elsewhere");
    std::filesystem::create_directory(target);
    struct Case
    {
        const char* name;
        std::function<void()> lay;
    };
    // The link's target is relative, so it resolves to the neighbouring folder both here and in
    // the child, where the same folder is called /tmp.
    const Case cases[] = {
        {"a symbolic link",
         [&] { std::filesystem::create_directory_symlink("elsewhere", m_dir.file("tavrino")); }},
        {"a folder of another user",
         [&] {
             std::filesystem::create_directory(m_dir.file("tavrino"));
             ASSERT_EQ(::chown(m_dir.file("tavrino").c_str(), ::geteuid() + 4242, ::getegid()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link itself, not its target, or the empty folder of the round before; in the
        // first round there is nothing to remove, which is no error.
        std::filesystem::remove(m_dir.file("tavrino"));
        c.lay();
        const auto outcome = run({"-T", "-D", "2", "-m", "100", "-s", "-q"});
        if (!outcome.ran) {
            GTEST_SKIP() << outcome.skipReason;
        }
        ASSERT_EQ(outcome.failure, "");
        EXPECT_EQ(code(), 1);
        EXPECT_THAT(err(), HasSubstr("Measurement data consumer failed: "));
        // An empty target shows that nothing was written through the link. In the other case it
        // was never involved and stays empty.
        EXPECT_TRUE(std::filesystem::is_empty(target));
        EXPECT_TRUE(std::filesystem::is_empty(m_dir.file("tavrino")));
        EXPECT_THAT(err(), testing::Not(HasSubstr("using /sdcard")));
    }
}
