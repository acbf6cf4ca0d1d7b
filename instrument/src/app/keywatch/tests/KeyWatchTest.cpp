/*
 * Runs keywatch against a FIFO in place of a real input device and compares its output and exit
 * code. The fixture makes the FIFO, and watch() feeds it c_events from a second thread; closing
 * the write end is what ends the run. The time-out test starts the built program through popen()
 * instead and holds the FIFO open, so that waiting without data can be seen.
 */
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

int keywatchMain(int argc, char** argv);

namespace {

input_event makeEvent(unsigned short type, unsigned short code, int value)
{
    // The braces zero the time stamp, which is not set below.
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

// A press and release of the power button between synchronisation events and another key.
const std::vector<input_event> c_events = {makeEvent(EV_KEY, 256, 1), makeEvent(EV_SYN, 0, 0),
                                           makeEvent(EV_KEY, 116, 1), makeEvent(EV_KEY, 256, 0),
                                           makeEvent(EV_SYN, 0, 0)};

class KeyWatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fifo = m_dir.file("event0");
        ASSERT_EQ(::mkfifo(m_fifo.c_str(), 0600), 0);
    }

    // Runs keywatch on the FIFO while a writer feeds it the events and then closes it.
    std::pair<int, std::string> watch(std::vector<std::string> arguments)
    {
        // Opening a FIFO for writing blocks until a reader opens it, so the writer needs a thread
        // of its own beside the program.
        std::thread writer([this] {
            const int fd = ::open(m_fifo.c_str(), O_WRONLY);
            if (fd >= 0) {
                EXPECT_EQ(::write(fd, c_events.data(), c_events.size() * sizeof(input_event)),
                          static_cast<ssize_t>(c_events.size() * sizeof(input_event)));
                ::close(fd);
            }
        });
        // The program name has to come first because getopt skips argv[0].
        arguments.insert(arguments.begin(), {"keywatch", "-d", m_fifo});
        const testsupport::ProgramOutput output = testsupport::runProgramMain(keywatchMain, arguments);
        // A thread that is still joinable when destroyed would terminate the process.
        writer.join();
        return {output.code, output.out};
    }

    testsupport::TempDir m_dir;
    std::string m_fifo;
};

TEST_F(KeyWatchTest, FiltersSelectTheEvents)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // With the defaults, type 1 and code 256, just the first and fourth events pass. The time-out
    // of -1 keeps marker lines out of the output, however late the writer starts.
    const std::vector<Case> cases = {
        {{"-T", "-1"}, "1\t256\t1\n1\t256\t0\n"},
        {{"-T", "-1", "-t", "-1", "-c", "-1"}, "1\t256\t1\n0\t0\t0\n1\t116\t1\n1\t256\t0\n0\t0\t0\n"},
        {{"-T", "-1", "-c", "116"}, "1\t116\t1\n"},
        {{"-T", "-1", "-t", "0", "-c", "-1"}, "0\t0\t0\n0\t0\t0\n"},
    };
    for (const Case& c : cases) {
        const auto [code, out] = watch(c.arguments);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out, c.expected) << testing::PrintToString(c.arguments);
    }
}

TEST_F(KeyWatchTest, MissingDeviceFails)
{
    const testsupport::ProgramOutput output =
        testsupport::runProgramMain(keywatchMain, {"keywatch", "-d", m_fifo + ".missing"});
    EXPECT_EQ(output.code, 1);
    EXPECT_THAT(output.err,
                testing::HasSubstr("failed to open event input device: No such file or directory"));
}

TEST_F(KeyWatchTest, VersionHelpAndUnknownOption)
{
    for (const auto& [option, code, text] :
         {std::tuple<std::string, int, std::string>{"-v", 0, "keywatch v1.0\n"},
          {"-h", 0, "usage: keywatch [-hv] [-d DEVICE] [-t TYPE] [-c CODE] [-T TIMEOUT]\n\noptions:\n"},
          {"-x", 1, ""}}) {
        const testsupport::ProgramOutput output =
            testsupport::runProgramMain(keywatchMain, {"keywatch", option});
        EXPECT_EQ(output.code, code) << option;
        EXPECT_THAT(output.out, testing::StartsWith(text));
    }
}

// The program on a FIFO that stays open without events: a marker line per time-out, then the event.
TEST_F(KeyWatchTest, TimeOutPrintsTheMarkerLine)
{
    // Opening for both directions does not wait for a reader on Linux. O_CLOEXEC keeps the write
    // end out of the child, which would otherwise hold its own input open and never see the end.
    const int writer = ::open(m_fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string command = std::string(KEYWATCH_PROGRAM) + " -T 20 -d " + m_fifo;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_STREQ(line, "-\t-\t-\n");
    const input_event press = makeEvent(EV_KEY, 256, 1);
    ASSERT_EQ(::write(writer, &press, sizeof press), static_cast<ssize_t>(sizeof press));
    std::string seen;
    // More markers may come before the event, so lines are gathered until it appears or the output
    // ends.
    while (seen.find("1\t256\t1\n") == std::string::npos && std::fgets(line, sizeof line, pipe) != nullptr) {
        seen += line;
    }
    EXPECT_THAT(seen, testing::HasSubstr("1\t256\t1\n"));
    ::close(writer);
    // The write end must be closed before this: pclose() waits for the program, which runs until
    // the FIFO ends.
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
