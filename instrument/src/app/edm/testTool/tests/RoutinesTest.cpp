/*
 * Calls the test tool's routines directly, within the test process, and checks the code each
 * returns together with the exact text it prints. Tests on the Routines fixture get a fresh
 * simulated unit, whose microcontroller model can be told to give bad replies; VirtualTime lets
 * timeouts of seconds pass in a moment. The remaining tests need no device and feed tables of
 * numbers to the pure calculations. Faults set on the model last until clearFaults, so a test must
 * clear them before it relies on normal replies again.
 */
#include "EdmUnit.h"
#include "PlainOutput.h"
#include "TestRoutines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

// What a call printed and answered.
template <typename T> struct Printed
{
    T value;
    std::string out;
    std::string err;
};

// Captures both streams around the call and strips the logger's records, so tests can compare
// whole texts. GoogleTest allows one capture per stream at a time, so these calls must not be
// nested, and the call must return a value.
template <typename F> auto printed(F call) -> Printed<decltype(call())>
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto value = call();
    std::string err = testing::internal::GetCapturedStderr();
    return {value, withoutLogRecords(testing::internal::GetCapturedStdout()), withoutLogRecords(err)};
}

struct Routines : testing::Test, EdmUnit
{
    // The last command: close stops the front ends.
    unsigned short lastCommand() const
    {
        // With no command sent yet the answer is 0, which differs from the stop command.
        const auto ids = mcuModel->commandIds();
        return ids.empty() ? 0 : ids.back();
    }
};

// A microcontroller whose link is not open.
class ClosedMcu : public tgx::EdmMcu
{
public:
    using tgx::EdmMcu::EdmMcu;
    // Only this answer is changed; the host behind it is the working simulated one, so a failure
    // comes from the routine's own check of the link.
    bool isOpen() override { return false; }
};

constexpr unsigned short c_stop = 2120;

// Command numbers whose replies the tests replace to play a missing lock or a refused voltage.
constexpr unsigned short c_lockState = 2124;
constexpr unsigned short c_targetVoltage = 2112;

} // namespace

TEST_F(Routines, ApdVoltageLocksWithinEightSeconds)
{
    struct Case
    {
        const char* name;
        long lockAtMs; // -1: never
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"at once", 0, 0, "APD PWM voltage of 105.0V locked within 0ms\n"},
        {"at 7.9 s", 7900, 0, "APD PWM voltage of 105.0V locked within 7900ms\n"},
        {"after 8 s", 8100, 110, "APD PWM voltage not locked within timeout (105.0V set, 105.0V read)!\n"},
        {"never", -1, 110, "APD PWM voltage not locked within timeout"},
    };
    ASSERT_TRUE(mcu.open(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A lock state of 0 reads as not locked. The first case leaves the model alone, so the
        // first query already finds the lock and reports 0ms.
        if (c.lockAtMs != 0) {
            mcuModel->replyWith(c_lockState, {0});
        }
        // The hook runs inside each sleep of the routine, after the clock was moved. In the second
        // case it restores the normal reply once 7900 ms have passed, so the next query sees the
        // lock; at 8100 ms the routine has already given up. Each round makes a new VirtualTime,
        // so the time starts from zero again.
        VirtualTime time([&](std::chrono::milliseconds passed) {
            if (c.lockAtMs >= 0 && passed.count() >= c.lockAtMs) {
                mcuModel->clearFaults();
            }
        });
        const auto run = printed([&] { return setApdVoltage(mcu, 105.0f); });
        // Needed where the lock never came, or the zero reply would leak into whatever follows.
        mcuModel->clearFaults();
        EXPECT_EQ(run.value, c.code);
        EXPECT_THAT(run.out, HasSubstr(c.text));
    }
}

TEST_F(Routines, ApdVoltageTextsAndFailures)
{
    ClosedMcu closed(*sep.getHost(), logger);
    // A closed link gives code 1, unlike the 100 for a command that fails on an open one.
    EXPECT_EQ(setApdVoltage(closed, 105.0f), 1);
    ASSERT_TRUE(mcu.open(0));
    auto first = printed([&] { return setApdVoltage(mcu, 105.0f); });
    EXPECT_EQ(first.value, 0);
    EXPECT_THAT(first.out, HasSubstr("Setting APD PWM voltage...\n"));
    // Going from 105 V to 109 V succeeds without the announcement that the first call printed.
    auto near = printed([&] { return setApdVoltage(mcu, 109.0f); });
    EXPECT_EQ(near.value, 0);
    EXPECT_THAT(near.out, Not(HasSubstr("Setting APD PWM voltage...")));

    mcuModel->replyWith(c_targetVoltage, {0});
    auto refused = printed([&] { return setApdVoltage(mcu, 120.0f); });
    EXPECT_EQ(refused.value, 100);
    EXPECT_EQ(refused.err, "Failed to set APD PWM voltage!\n");
    mcuModel->clearFaults();
    // An empty reply differs from a zero one: zero is a valid "not locked" that leads to waiting,
    // while an empty one means the state could not be read and ends the call with 100.
    mcuModel->replyWith(c_lockState, {});
    auto unread = printed([&] { return setApdVoltage(mcu, 120.0f); });
    EXPECT_EQ(unread.value, 100);
    EXPECT_EQ(unread.err, "Failed to read APD PWM lock state!\n");
}

TEST_F(Routines, MotorLockOnTheSimulatedMotor)
{
    ASSERT_TRUE(axis.motorSetSpeedTicks(540));
    auto locked = printed([&] { return waitForMotorLock(axis, false); });
    EXPECT_TRUE(locked.value);
    // The expected text is 42 characters long with its newline, so this checks that the output
    // begins with it.
    EXPECT_EQ(locked.out.substr(0, 42), "Waiting for fast axis motor speed lock...\n");
    EXPECT_THAT(locked.out, HasSubstr("locked.\n"));

    stallwatch->forceStatus(1u);
    // Made only now: the first wait ran in real time against the simulated motor, while this one
    // has to run into its timeout, which would otherwise take real seconds.
    VirtualTime time;
    auto never = printed([&] { return waitForMotorLock(axis, true); });
    EXPECT_FALSE(never.value);
    EXPECT_THAT(never.out, Not(HasSubstr("Waiting")));
    axis.motorSetSpeedTicks(0);
}

TEST(BreakdownSearch, EndConditions)
{
    struct Case
    {
        const char* name;
        std::vector<double> noise;
        std::size_t passes; // until the search ends
        // Stays 0 when the search ends without a breakdown voltage.
        float found;
        // The voltage after the last step, so it can lie beyond the one found: 102 V found with a
        // 2 V step leaves 104 V here.
        float apd;
    };
    const Case cases[] = {
        {"no noise at all walks past 195 V", std::vector<double>(20, 0.0), 11, 0, 200},
        {"four times the start noise is the breakdown", {1, 5}, 2, 100, 110},
        {"smaller steps as the noise grows", {1, 2.5, 5}, 3, 102, 104},
        {"eight times the start noise steps back by 0.5 V and ends", {1, 9}, 2, 0, 99.5},
        {"no noise after the start ends at a 0.5 V step", {1, 0}, 2, 0, 100.5},
        {"equal noise steps by 5 V", std::vector<double>(30, 1.0), 21, 0, 195.0f + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BreakdownSearch search;
        std::size_t passes = 0;
        testing::internal::CaptureStdout();
        // Counts only the calls that let the search go on; the one that ends it is added below.
        // For {1, 5} the first call continues and the second ends, so 1 + 1 = 2. If the values ran
        // out first, the sum would be one more than their number and the check would fail.
        while (passes < c.noise.size() && !search.next(c.noise[passes])) {
            ++passes;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(passes + 1, c.passes);
        EXPECT_FLOAT_EQ(search.found(), c.found);
        EXPECT_FLOAT_EQ(search.apd(), c.apd);
        EXPECT_THAT(out, HasSubstr("noise variance for APD="));
    }
}

TEST_F(Routines, BreakdownSearchOnTheModelFindsNoVoltage)
{
    // The model's dumps are all alike: no noise, the search walks past 195 V.
    auto run = printed([&] {
        TestToolParams params;
        return prepareNoiseGainStageSwitchTest(edm, mcu, params).second;
    });
    EXPECT_EQ(run.value, 1);
    EXPECT_THAT(run.out, HasSubstr("Determine APD break voltage...\n"));
    EXPECT_THAT(run.out,
                HasSubstr("noise variance for APD=200.0V is Noise 0.0 StartNoise 0.0 StartStep 10.0 LSB Step "
                          "10.0\n"));
    EXPECT_EQ(run.err, "prepareNoiseGainStageSwitchTest: Failed to determine APD break voltage!\n");
    // The front ends are stopped even though the search failed.
    EXPECT_EQ(lastCommand(), c_stop);
}

TEST_F(Routines, BreakdownSearchWithoutTheMicrocontroller)
{
    ClosedMcu closed(*sep.getHost(), logger);
    auto run = printed([&] { return determineApdBreakdownVoltage(edm, closed).second; });
    // The second member of the pair carries the code; the link is found closed before any
    // measurement.
    EXPECT_EQ(run.value, 100);
    EXPECT_EQ(run.err, "determineApdBreakdownVoltage: Failed to open EDM MCU!\n");
}

TEST(GainSwitchVerdict, EveryJudgedCounterMustCount)
{
    struct Case
    {
        // Counted from 0, while the printed text counts from 1.
        std::set<unsigned> nimbras;
        // Four counters for each Nimbra: in {1, 2, 3, 0, 4, 0, 6, 0} the second one starts at the
        // 4. The fourth of each group is neither printed nor judged, so a 0 there still passes.
        GainCounters gains;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {{}, {1, 1, 1, 1, 1, 1, 1, 1}, 111, ""},
        {{0},
         {1, 2, 3, 0, 0, 0, 0, 0},
         0,
         "\nGain counts Nimbra 1: g1=1    , g2=2    , g3=3    \n\nGain switch test succeeded :)\n"},
        {{1},
         {1, 2, 3, 0, 4, 0, 6, 0},
         111,
         "Gain counts Nimbra 2: g1=4    , g2=0    , g3=6    \n\nGain switch test "
         "FAILED! :(\n"},
        {{0, 1}, {1, 2, 3, 0, 4, 5, 6, 0}, 0, "Gain counts Nimbra 1"},
    };
    for (const Case& c : cases) {
        TestToolParams params;
        params.gainTestNimbras = c.nimbras;
        auto run = printed([&] { return gainSwitchVerdict(params, c.gains); });
        EXPECT_EQ(run.value, c.code);
        EXPECT_THAT(run.out, HasSubstr(c.text));
    }
}

TEST_F(Routines, DsvDumpOfOneLoopPrintsAndWritesNoFile)
{
    TestToolParams params;
    auto run = printed([&] { return dumpDsv(mcu, params); });
    EXPECT_EQ(run.value, 0);
    EXPECT_THAT(
        run.out,
        HasSubstr("\nReading single DSV; this may take some time...\nRead 164 values:\n\n-8000 -7903 "));
    EXPECT_THAT(run.out, Not(HasSubstr("written to file")));
    EXPECT_EQ(lastCommand(), c_stop);
}

TEST(SpeedTable, Lookups)
{
    // Zero and negative speeds give 0 ticks, and 200 Hz gets no more than the 1500 ticks of 102.5
    // Hz.
    const std::pair<double, unsigned short> cases[] = {{-1, 0},       {0, 0},      {0.5, 100}, {10, 257},
                                                       {20, 400},     {30, 541},   {40, 677},  {50, 809},
                                                       {102.5, 1500}, {200, 1500}, {2.5, 150}};
    for (const auto& [hz, ticks] : cases) {
        EXPECT_EQ(speedTicksForHz(hz), ticks) << hz;
    }
}

TEST(DsvStatistics, MeanAndSampleDeviation)
{
    EXPECT_TRUE(meanDsv({}).empty());
    // The mean is taken position by position and cut towards zero: 1.5 becomes 1, and -3.5 becomes
    // -3, not -4.
    EXPECT_EQ(meanDsv({{1, -3, 5}, {2, -4, 6}}), (std::vector<int>{1, -3, 5}));
    EXPECT_DOUBLE_EQ(sampleStdDev({}), 0);
    EXPECT_DOUBLE_EQ(sampleStdDev({7}), 0);
    // The mean is 5 and the squared deviations add up to 32, divided by 7 for eight values. With
    // fewer than two values that divisor would be no use, hence the 0 above.
    EXPECT_DOUBLE_EQ(sampleStdDev({2, 4, 4, 4, 5, 5, 7, 9}), std::sqrt(32.0 / 7));
}

TEST(FastAngleHandler, PassRules)
{
    struct Entry
    {
        std::uint32_t timeStamp;
        std::uint32_t angle;
    };
    struct Case
    {
        const char* name;
        std::vector<Entry> entries; // after six skipped ones
        int zero;
        int invalidAngles;
        int invalidTimeStamps;
    };
    // Twice the step is 51436734, so this rise is the largest that passes and one more is the
    // smallest that fails.
    constexpr std::uint32_t rise = 51436733; // below twice the step at 10 Hz (0xFFFFFFFF / 167 = 25718367)
    // Time stamps must be 57600 apart, as from 100 to 57700. Differences are taken modulo 2^32, so
    // an angle going from FFFFFF00 to 100 rises by 356. A zero angle is counted on its own and not
    // as invalid.
    const Case cases[] = {
        {"rising by less than two steps", {{100, 1000}, {57700, 1000 + rise}}, 0, 0, 0},
        {"rising by two steps", {{100, 1000}, {57700, 1000 + rise + 1}}, 0, 1, 0},
        {"an equal angle", {{100, 1000}, {57700, 1000}}, 0, 1, 0},
        {"wrapping past zero", {{100, 0xFFFFFF00u}, {57700, 100}}, 0, 0, 0},
        {"a zero angle", {{100, 1000}, {57700, 0}, {115300, 2000}}, 1, 0, 0},
        {"time stamps across the 32-bit wrap", {{0xFFFFFFF0u, 1000}, {57600 - 16, 2000}}, 0, 0, 0},
        {"a time stamp off by one", {{100, 1000}, {57701, 2000}}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* file = std::tmpfile();
        ZirkSampleCheck check(file, 10);
        // These six entries repeat one angle and one time stamp, so they would raise the invalid
        // counts if they were judged. They still count as samples.
        std::vector<Entry> block(6, Entry{7, 7});
        block.insert(block.end(), c.entries.begin(), c.entries.end());
        testing::internal::CaptureStdout();
        // The size is given in bytes, 8 for each entry, so six skipped and two real ones make 64.
        check.onBlock(block.data(), static_cast<unsigned>(block.size() * sizeof(Entry)));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(check.samples(), static_cast<int>(block.size()));
        EXPECT_EQ(check.zeroAngles(), c.zero);
        EXPECT_EQ(check.invalidAngles(), c.invalidAngles);
        EXPECT_EQ(check.invalidTimeStamps(), c.invalidTimeStamps);
        if (c.invalidTimeStamps > 0) {
            EXPECT_THAT(out, HasSubstr("invalid time stamp! (current: 0000E165; last: 00000064)\n"));
        }
        // The skipped samples are not written.
        std::rewind(file);
        // The first line in the file must be the first real entry. The rewind before it is also
        // what C requires between writing to a stream and reading from it.
        char line[64] = {};
        ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
        char expected[64] = {};
        std::snprintf(expected, sizeof expected, "%8.8X; %10u\n", c.entries[0].timeStamp, c.entries[0].angle);
        EXPECT_EQ(std::string(line), std::string(expected));
        std::fclose(file);
    }
}
