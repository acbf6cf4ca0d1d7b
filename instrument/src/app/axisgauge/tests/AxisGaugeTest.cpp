/*
 * Runs the axisgauge entry point on simulated boards and checks its output, exit code and thread
 * clean-up. All tests but the last call it inside the test process, where a BackendScope puts the
 * board in place and a side thread can disturb the models or raise SIGINT. The last one spawns a
 * separate program and reads its stdout through a pipe. Printed lines are parsed back into time
 * stamps, so the order and number of samples can be checked.
 */
#include "tavdevsim/SimBoard.h"
#include "tavdevsim/SlowAxisMcuModel.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/Wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

int axisgaugeMain(int argc, char** argv);

// Passed to posix_spawn so that the child gets the environment of the test.
extern char** environ;

using testing::HasSubstr;
using testsupport::runProgramMain;

namespace {

// The time stamps of the "Timestamp: ... Angle: ..." lines.
std::vector<unsigned long long> timestamps(const std::string& output)
{
    std::vector<unsigned long long> out;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long stamp = 0;
        double angle = 0.0;
        char rest = 0;
        // The trailing %c must find nothing: "Timestamp: 5 Angle: 1.5" converts 2 fields and
        // counts, the same line with an x at its end converts 3 and is dropped, and a line cut
        // before the angle converts fewer than 2.
        if (std::sscanf(line.c_str(), "Timestamp: %llu Angle: %lf%c", &stamp, &angle, &rest) == 2) {
            out.push_back(stamp);
        }
    }
    return out;
}

// The rise is strict: 3, 5, 5 fails at the second 5. An empty list or a single value passes, so
// the tests check the number of stamps as well.
bool rising(const std::vector<unsigned long long>& values)
{
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] <= values[i - 1]) {
            return false;
        }
    }
    return true;
}

// Threads of this process named so.
int threadsNamed(const std::string& name)
{
    int count = 0;
    // Linux has one directory per thread here, and its comm file holds the thread name, cut to 15
    // characters.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        count += text == name ? 1 : 0;
    }
    return count;
}

// The board with both slow-axis devices, ticking on their own every 20 ms.
class AxisGauge : public testing::Test
{
protected:
    // Runs the program while the helper acts on the board; the helper is told when the program has ended
    // (so that it sends no signal to a process without the program's handler).
    testsupport::ProgramOutput runWith(std::vector<std::string> arguments,
                                       std::function<void(const std::atomic<bool>& ended)> helper)
    {
        // Set as soon as the program returns and before the join, so a helper that waits on it
        // stops when the program ends early.
        std::atomic<bool> ended{false};
        std::thread side([&] { helper(ended); });
        auto output = runProgramMain(axisgaugeMain, std::move(arguments));
        ended = true;
        side.join();
        return output;
    }

    // The order of these members counts: models and scope are built from the board, and reverse
    // destruction removes both before it.
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tavdevsim::SlowAxisModels models = tavdevsim::placeSlowAxis(board, std::chrono::milliseconds(20));
};

} // namespace

TEST_F(AxisGauge, StreamsRisingTimestampsUntilSigintAndJoinsItsHost)
{
    const auto output = runWith({"axisgauge"}, [this](const std::atomic<bool>& ended) {
        // Waiting for 25 events with none pending leaves a wide margin over the 10 stamps demanded
        // below. The test of ended cuts the wait short if the program has already failed.
        testsupport::waitUntil(
            [&] { return ended.load() || (models.mcu->events() >= 25 && models.mcu->pending() == 0); });
        if (!ended.load()) {
            ::kill(::getpid(), SIGINT);
        }
    });
    EXPECT_EQ(output.code, 0) << output.err;
    const auto stamps = timestamps(output.out);
    EXPECT_GE(stamps.size(), 10u) << output.out;
    EXPECT_TRUE(rising(stamps)) << output.out;
    EXPECT_EQ(threadsNamed("SASepHost"), 0);
    // Bits 4 and 12 of the control word must both be clear after the run.
    EXPECT_EQ(models.timing->control() & 0x1010u, 0u);
}

// One parameter of the fault test: inject disturbs the running models, text is the regular
// expression for the error that closes the step line, and name becomes the suffix of the test.
struct Fault
{
    const char* name;
    std::function<void(tavdevsim::SlowAxisModels&)> inject;
    const char* text;
};

class AxisGaugeFault : public AxisGauge, public testing::WithParamInterface<Fault>
{
};

TEST_P(AxisGaugeFault, ErrorStatePrintsTheStepLineAndExitsOne)
{
    const auto output = runWith({"axisgauge"}, [this](const std::atomic<bool>& ended) {
        // The wait aims the fault at a stream already under way, since the expected message comes
        // from a failing step and not from a failing open.
        testsupport::waitUntil([&] { return ended.load() || models.mcu->events() >= 5; });
        GetParam().inject(models);
    });
    EXPECT_EQ(output.code, 1);
    // MatchesRegex has to match the whole of stderr, so an additional line printed there fails the
    // test too.
    EXPECT_THAT(output.err,
                testing::MatchesRegex(std::string("step [0-9]+ failed! error stepping angleStream: ") +
                                      GetParam().text + "\n"));
    EXPECT_EQ(threadsNamed("SASepHost"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AxisGaugeFault,
    testing::Values(Fault{"LostTicks", [](tavdevsim::SlowAxisModels& m) { m.mcu->skipTicks(2); },
                          "mcu step too big"},
                    Fault{"TimestampJump", [](tavdevsim::SlowAxisModels& m) { m.timing->addPeriods(3); },
                          "timestamp step too big"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

TEST_F(AxisGauge, InitCcdTapSucceedsOnAnAnsweringModel)
{
    const auto output = runProgramMain(axisgaugeMain, {"axisgauge", "initccdtap"});
    EXPECT_EQ(output.code, 0) << output.err;
    EXPECT_THAT(output.out, HasSubstr("sending an InitCcdTap command to the slow angle MCU\n"));
    EXPECT_THAT(output.out, HasSubstr("initccdtap successful\n"));
    EXPECT_EQ(models.mcu->initCcdTaps(), 1u);
}

TEST_F(AxisGauge, InitCcdTapFailsWhenTheModelDoesNotAnswer)
{
    // With no answer, the program relies on the 1000 ms limit it hands to sendAndWait, so this
    // test may take about that long.
    models.mcu->silence(true);
    const auto output = runProgramMain(axisgaugeMain, {"axisgauge", "initccdtap"});
    EXPECT_EQ(output.code, 1);
    EXPECT_EQ(output.err, "initccdtap failed\n");
    EXPECT_EQ(models.mcu->initCcdTaps(), 0u);
}

TEST(AxisGaugeOpen, MissingTimingModuleIsUnableToOpen)
{
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope(board);
    // Just the MCU is placed, so the host finds its bus and the run gets as far as opening the
    // counter device.
    board.addI2cSlave(1, 0x65, std::make_shared<tavdevsim::SlowAxisMcuModel>());
    const auto output = runProgramMain(axisgaugeMain, {"axisgauge"});
    EXPECT_EQ(output.code, 1);
    EXPECT_THAT(output.err,
                HasSubstr("Got exception: Failed assertion 'm_counter0.open()' Could not open counter "
                          "device @[src/lib/slowaxisangle/AngleStream:32]. Unable to open stream: "
                          "open /dev/uio-timing_module: "));
}

// A board whose slow-axis bus is not there (its adapter not loaded).
class BoardWithoutBusOne : public tavdevsim::SimBoard
{
public:
    int open(const char* path, int flags, mode_t mode) override
    {
        // Fails this one path with errno set, as open does; other paths reach the simulated board
        // as usual.
        if (std::string(path) == "/dev/i2c-1") {
            errno = ENOENT;
            return -1;
        }
        return SimBoard::open(path, flags, mode);
    }
};

// Without /dev/i2c-1 neither mode has its host: each ends with 1 and its own failure text.
TEST(AxisGaugeOpen, MissingBusEndsEitherModeWithOne)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string text;
    };
    const std::string exception = "Got exception: Error: Could not open file /dev/i2c-1";
    const std::vector<Case> cases = {
        {{"axisgauge"}, ". Unable to open stream: "},
        {{"axisgauge", "initccdtap"}, "\ninitccdtap failed\n"},
    };
    for (const Case& c : cases) {
        // The last argument tells the cases apart in a failure message: axisgauge for streaming,
        // initccdtap for the command.
        SCOPED_TRACE(c.arguments.back());
        BoardWithoutBusOne board;
        tgx::devio::BackendScope scope(board);
        const auto output = runProgramMain(axisgaugeMain, c.arguments);
        EXPECT_EQ(output.code, 1) << output.err;
        EXPECT_THAT(output.err, HasSubstr(exception));
        EXPECT_THAT(output.err, HasSubstr(c.text));
        EXPECT_EQ(threadsNamed("SASepHost"), 0);
    }
}

// The -devsim build as a child: its lines arrive while it runs, and SIGINT ends it with 0.
TEST(AxisGaugeDevsim, ChildStreamsUntilSigint)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // argv needs pointers to non-const char, so the path is copied into an array instead of
    // pointing at the literal.
    char program[] = AXISGAUGE_DEVSIM;
    char* argv[] = {program, nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char chunk[512];
    ssize_t got;
    // The whole text is parsed again after each read, because a chunk can end in the middle of a
    // line.
    while (timestamps(output).size() < 10 && (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) {
        output.append(chunk, static_cast<std::size_t>(got));
    }
    ::kill(child, SIGINT);
    // Drains the pipe to its end, so the child cannot block on a full pipe while it shuts down.
    // The end is seen only because the parent closed its own write end after the spawn.
    while ((got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) {
        output.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if the signal itself killed the child, so passing shows that SIGINT was handled and
    // the program returned normally.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    const auto stamps = timestamps(output);
    EXPECT_GE(stamps.size(), 10u) << output;
    EXPECT_TRUE(rising(stamps)) << output;
}
