#include "DeadReckoning.h"
#include "InertialSamples.h"
#include "tavrinolog/TavrinoLogger.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using tgx::DeadReckoning;
using tgx::InertialBase::IMURawSample;

namespace {

constexpr float g = 9.81f;
const double c_pi = std::acos(-1.0);
// Tolerance of recovered positions (m) and angles (rad): the integration is exact for samples constant
// over their 20 ms, so only rounding remains.
constexpr double c_tolerance = 1e-6;

// A synthetic 50 Hz trajectory in body axes: rest is gravity along z and no rotation, with a constant
// gyroscope offset if given.
struct Trajectory
{
    std::vector<IMURawSample> samples;
    std::array<float, 3> gyroOffset{};

    void add(float ax, float ay, float az, float gx, float gy, float gz, int count)
    {
        for (int i = 0; i < count; ++i) {
            IMURawSample s{};
            s.acc[0] = ax;
            s.acc[1] = ay;
            s.acc[2] = az;
            s.gyro[0] = gx + gyroOffset[0];
            s.gyro[1] = gy + gyroOffset[1];
            s.gyro[2] = gz + gyroOffset[2];
            samples.push_back(s);
        }
    }
    void rest(int count) { add(0, 0, g, 0, 0, 0, count); }
    // Segments of 20 samples are shorter than the window, so every window of the move sees a change.
    void pushX(float a, int cycles)
    {
        for (int i = 0; i < cycles; ++i) {
            add(a, 0, g, 0, 0, 0, 20);
            add(-a, 0, g, 0, 0, 0, 20);
        }
    }
    void turnZ(float low, float high)
    {
        add(0, 0, g, 0, 0, low, 20);
        add(0, 0, g, 0, 0, high, 20);
        add(0, 0, g, 0, 0, low, 20);
    }
};

std::vector<DeadReckoning::Result> run(const Trajectory& trajectory, double slowAngle = 0.0)
{
    tgx::TavrinoLogger logger("waytracetest");
    DeadReckoning reckoning(logger);
    reckoning.feedSlowAngle(slowAngle);
    std::vector<DeadReckoning::Result> results(trajectory.samples.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        reckoning.feedSample(trajectory.samples[i], results[i]);
    }
    return results;
}

// Indices (from 0) of the results that end a move.
std::vector<std::size_t> moveEnds(const std::vector<DeadReckoning::Result>& results)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 1; i < results.size(); ++i) {
        if (results[i - 1].moving && !results[i].moving) {
            out.push_back(i);
        }
    }
    return out;
}

double angleDistance(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 2 * c_pi);
    return std::min(d, 2 * c_pi - d);
}

} // namespace

TEST(DeadReckoning, TheFirst49ResultsAreInvalidAndStationary)
{
    Trajectory t;
    t.pushX(1.0f, 2);
    t.rest(20);
    const auto results = run(t);
    for (int i = 0; i < 49; ++i) {
        EXPECT_FALSE(results[i].valid) << i;
        EXPECT_TRUE(results[i].stationary) << i;
        EXPECT_FALSE(results[i].moving) << i;
    }
}

TEST(DeadReckoning, AKnownTranslationIsRecovered)
{
    Trajectory t;
    t.rest(100);
    t.pushX(1.0f, 3);
    t.rest(100);
    const auto results = run(t);
    ASSERT_THAT(moveEnds(results), testing::ElementsAre(100 + 120 + 49));
    const auto& end = results[269];
    EXPECT_TRUE(end.valid);
    EXPECT_TRUE(end.stationary);
    EXPECT_FALSE(end.hasStatus);
    // Each cycle of +1 and -1 m/s^2 for 0.4 s moves 0.16 m.
    EXPECT_NEAR(end.posToScan[0], 0.48, c_tolerance);
    EXPECT_NEAR(end.posToScan[1], 0.0, c_tolerance);
    EXPECT_NEAR(end.posToScan[2], 0.0, c_tolerance);
    EXPECT_LT(angleDistance(end.anglesScan[2], 0.0), c_tolerance);
    EXPECT_TRUE(results[150].moving);
    EXPECT_FALSE(results[150].stationary);
}

TEST(DeadReckoning, AKnownRotationIsRecoveredAndTheNextMoveFollowsIt)
{
    Trajectory t;
    t.rest(100);
    // 20 samples at 0.5 rad/s, 20 at 1.0, 20 at 0.5: 0.8 rad about z.
    t.turnZ(0.5f, 1.0f);
    t.rest(100);
    t.pushX(1.0f, 1);
    t.rest(100);
    const auto results = run(t);
    const auto ends = moveEnds(results);
    ASSERT_EQ(ends.size(), 2u);
    const auto& turned = results[ends[0]];
    EXPECT_NEAR(turned.anglesScan[0], 0.0, c_tolerance);
    EXPECT_NEAR(turned.anglesScan[1], 0.0, c_tolerance);
    // The orientation relative to the scan is the inverse turn, yaw taken in [0, 2 pi).
    EXPECT_NEAR(turned.anglesScan[2], 2 * c_pi - 0.8, c_tolerance);
    EXPECT_NEAR(turned.posToScan[0], 0.0, c_tolerance);
    // After the turn a push along the body's x goes along the turned axis of the scan.
    const auto& pushed = results[ends[1]];
    EXPECT_NEAR(pushed.posToScan[0], 0.16 * std::cos(0.8), c_tolerance);
    EXPECT_NEAR(pushed.posToScan[1], 0.16 * std::sin(0.8), c_tolerance);
    EXPECT_NEAR(pushed.anglesScan[2], 2 * c_pi - 0.8, c_tolerance);
}

TEST(DeadReckoning, AConstantGyroscopeOffsetLeavesTheOrientation)
{
    Trajectory t;
    t.gyroOffset = {0.01f, -0.02f, 0.005f};
    t.rest(100);
    t.pushX(1.0f, 2);
    t.rest(100);
    const auto results = run(t);
    const auto ends = moveEnds(results);
    ASSERT_EQ(ends.size(), 1u);
    const auto& end = results[ends[0]];
    EXPECT_LT(angleDistance(end.anglesScan[0], 0.0), c_tolerance);
    EXPECT_LT(angleDistance(end.anglesScan[1], 0.0), c_tolerance);
    EXPECT_LT(angleDistance(end.anglesScan[2], 0.0), c_tolerance);
    EXPECT_NEAR(end.posToScan[0], 0.32, c_tolerance);
}

TEST(DeadReckoning, AMoveOf50SamplesIsNotIntegrated)
{
    Trajectory t;
    t.rest(100);
    // One jolt keeps 50 windows from rest: the bracket ends where it begins.
    t.add(1.0f, 0, g, 0, 0, 0, 1);
    t.rest(100);
    const auto results = run(t);
    const auto ends = moveEnds(results);
    ASSERT_THAT(ends, testing::ElementsAre(150));
    EXPECT_TRUE(results[149].moving);
    EXPECT_EQ(results[150].posToScan, (DeadReckoning::Vec3{0, 0, 0}));
    EXPECT_FALSE(results[150].hasStatus);
}

TEST(DeadReckoning, AMoveBeyond500SamplesEndsStoppedWithStatus2)
{
    Trajectory t;
    t.rest(100);
    t.pushX(0.5f, 13);
    t.rest(100);
    t.pushX(1.0f, 1);
    t.rest(100);
    const auto results = run(t);
    const auto ends = moveEnds(results);
    ASSERT_EQ(ends.size(), 1u);
    const auto& end = results[ends[0]];
    EXPECT_TRUE(end.hasStatus);
    EXPECT_EQ(end.status, 2);
    EXPECT_NEAR(end.posToScan[0], 13 * 0.08, c_tolerance);
    EXPECT_TRUE(results[100 + 360].longMove);
    EXPECT_FALSE(results[100 + 340].longMove);
    // Stopped is final: the later push changes nothing.
    EXPECT_EQ(results.back().posToScan, end.posToScan);
    EXPECT_FALSE(results.back().moving);
}

TEST(DeadReckoning, AMoveBeyond1500SamplesIsIntegratedAtIts1501stSample)
{
    Trajectory t;
    t.rest(100);
    t.pushX(1.0f, 40);
    t.rest(100);
    const auto results = run(t);
    // The move starts at index 100 (the 101st sample); its 1501st sample is index 1600.
    EXPECT_TRUE(results[1599].moving);
    EXPECT_TRUE(results[1599].hasStatus);
    const auto& stopped = results[1600];
    EXPECT_FALSE(stopped.moving);
    EXPECT_TRUE(stopped.hasStatus);
    EXPECT_EQ(stopped.status, 2);
    EXPECT_TRUE(stopped.valid);
    // 1501 samples: 37 whole cycles, 20 samples at +1 and one at -1.
    EXPECT_NEAR(stopped.posToScan[0], 37 * 0.16 + 0.08 + 0.4 / 50 - 1.0 / 5000, c_tolerance);
    EXPECT_EQ(results.back().posToScan, stopped.posToScan);
}

TEST(DeadReckoning, SlowAxisAngleAtTheFirstMoveTurnsTheScanFrame)
{
    Trajectory t;
    t.rest(100);
    t.pushX(1.0f, 1);
    t.rest(100);
    const auto results = run(t, 0.3);
    const auto& end = results[moveEnds(results).at(0)];
    // The scan frame is turned by the slow axis: a push along x lies at +0.3 rad in it.
    EXPECT_NEAR(end.posToScan[0], 0.16 * std::cos(0.3), c_tolerance);
    EXPECT_NEAR(end.posToScan[1], 0.16 * std::sin(0.3), c_tolerance);
}

TEST(DeadReckoning, EulerAnglesOfTheSpecialForms)
{
    EXPECT_EQ(DeadReckoning::eulerAngles({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}),
              (DeadReckoning::Vec3{0, 0, 0}));
    // Pitch +90 degrees: m20 = -1.
    const auto up = DeadReckoning::eulerAngles({{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}});
    EXPECT_NEAR(up[1], c_pi / 2, 1e-12);
    EXPECT_EQ(up[0], 0.0);
    EXPECT_EQ(up[2], 0.0);
    // Pitch -90 degrees: m20 = 1, yaw raised by pi, and a full turn folds back to 0.
    const auto down = DeadReckoning::eulerAngles({{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}});
    EXPECT_NEAR(down[1], -c_pi / 2, 1e-12);
    EXPECT_NEAR(down[2], c_pi / 2 + c_pi, 1e-12);
    EXPECT_EQ(DeadReckoning::eulerAngles({{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}})[2], 0.0);
}

TEST(RawFile, ReadsSkipsHeaderAndEmptyLinesAndRefusesShortLines)
{
    std::istringstream in("time,seq,ax,ay,az,gx,gy,gz,e0,e1,e2,angle,flag\n"
                          "1,2,0.5,1.5,9.75,0.01,0.02,0.03,7,8,9,0.25,0\n"
                          "\n"
                          "3;4;1;2;3;4;5;6;7;8;9;1.5;1\n");
    std::vector<tgx::ExtendedIMURawSample> samples;
    tgx::readRawFile(in, samples);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].raw.words[0], 1u);
    EXPECT_EQ(samples[0].raw.words[1], 2u);
    EXPECT_FLOAT_EQ(samples[0].raw.acc[2], 9.75f);
    EXPECT_FLOAT_EQ(samples[0].raw.gyro[2], 0.03f);
    EXPECT_FLOAT_EQ(samples[0].raw.extra[2], 9.0f);
    EXPECT_DOUBLE_EQ(samples[0].slowAxisAngle, 0.25);
    EXPECT_EQ(samples[0].flag, 0u);
    EXPECT_EQ(samples[1].flag, 1u);

    tgx::rearrangeRawSamples(samples);
    EXPECT_FLOAT_EQ(samples[0].raw.acc[0], 1.5f);
    EXPECT_FLOAT_EQ(samples[0].raw.acc[1], 0.5f);
    EXPECT_FLOAT_EQ(samples[0].raw.acc[2], -9.75f);
    EXPECT_FLOAT_EQ(samples[0].raw.gyro[0], 0.02f);
    EXPECT_FLOAT_EQ(samples[0].raw.gyro[1], 0.01f);
    EXPECT_FLOAT_EQ(samples[0].raw.gyro[2], -0.03f);

    std::istringstream twelve("1,2,3,4,5,6,7,8,9,10,11,12,13\n\n1,2,3,4,5,6,7,8,9,10,11,12\n");
    EXPECT_EQ(testsupport::thrownText<std::logic_error>([&] { tgx::readRawFile(twelve, samples); }),
              "invalid line format on line 3");
    // A letter starts a header only on the first line.
    std::istringstream late("1,2,3,4,5,6,7,8,9,10,11,12,13\nx,2,3,4,5,6,7,8,9,10,11,12,13\n");
    EXPECT_EQ(testsupport::thrownText<std::logic_error>([&] { tgx::readRawFile(late, samples); }),
              "invalid line format on line 2");
}

// The program over a recorded file: in the unit's axes, so gravity reads as -z before the conversion.
TEST(Waytrace, ProgramPrintsEachEndOfAMove)
{
    Trajectory t;
    t.rest(100);
    t.pushX(1.0f, 1);
    t.rest(100);
    testsupport::TempDir dir;
    const std::string path = dir.file("raw.txt");
    {
        std::ofstream out(path);
        out << "header line\n";
        for (const auto& s : t.samples) {
            // Back to the unit's axes: x and y swapped, z negated.
            out << "0,0," << s.acc[1] << "," << s.acc[0] << "," << -s.acc[2] << "," << s.gyro[1] << ","
                << s.gyro[0] << "," << -s.gyro[2] << ",0,0,0,0,0\n";
        }
    }
    const auto run = testsupport::runCommand(std::string(WAYTRACE) + " < " + path);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_THAT(run.out, testing::HasSubstr("read input file, got 240 samples\n"));
    EXPECT_THAT(run.out, testing::ContainsRegex("stop move, valid 1 \\| 0\\.16[0-9]* [-0-9.e]+ [-0-9.e]+\n"));

    std::ofstream(path) << "1,2,3\n";
    const auto failed = testsupport::runCommand(std::string(WAYTRACE) + " < " + path);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.out, "error: invalid line format on line 1\n");
}
