#pragma once

#include "TestToolParams.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <utility>
#include <vector>

namespace tgx {
class ZirkScan;
class Edm;
class EdmMcu;
class FastAxis;
class TavrinoLogger;
} // namespace tgx

constexpr const char* c_dsvCsvPath = "/tmp/dsv_dumps.csv";
constexpr const char* c_noiseCsvPath = "/tmp/noise_analysis.csv";
constexpr const char* c_zirkCsvPath = "/tmp/zirk.csv";

// The clock and the sleep behind the routines' timed waits; a test may put in its own.
struct RoutineTiming
{
    using Clock = std::chrono::steady_clock;
    std::function<Clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};
RoutineTiming& routineTiming();

int setApdVoltage(tgx::EdmMcu& mcu, float volts);
bool waitForMotorLock(tgx::FastAxis& axis, bool quiet);

// The breakdown search's steps: from 90 V in steps that follow the noise against the first pass's.
class BreakdownSearch
{
public:
    // One pass with the measured noise; true when the search ends.
    bool next(double noise);
    float apd() const { return m_apd; }
    float step() const { return m_step; }
    float found() const { return m_found; }

private:
    float m_apd = 90.0f;
    float m_step = 10.0f;
    double m_startNoise = 0;
    float m_found = 0;
};

std::pair<float, int> determineApdBreakdownVoltage(tgx::Edm& edm, tgx::EdmMcu& mcu);
// The APD voltages of the gain-switch test's cycles (and loopCount 10), or an exit code.
std::pair<std::vector<float>, int> prepareNoiseGainStageSwitchTest(tgx::Edm& edm, tgx::EdmMcu& mcu,
                                                                   TestToolParams& params);
// The verdict after a successful cycle of the gain-switch test.
int gainSwitchVerdict(const TestToolParams& params, const GainCounters& gains);
int dumpDsv(tgx::EdmMcu& mcu, const TestToolParams& params);
std::pair<std::vector<double>, int> doNoiseAnalysisTestSingleNimbra(tgx::Edm& edm, tgx::EdmMcu& mcu,
                                                                    int nimbra, float volts);
int doNoiseAnalysisTest(tgx::Edm& edm, tgx::EdmMcu& mcu, float volts);
int doFastAngleZirkTest(tgx::TavrinoLogger& logger, tgx::FastAxis& axis);

// Aborts an encoder collection until its task has ended: an abort that comes before the collection has
// started would be lost.
void endZirkCollection(tgx::ZirkScan& zirk, std::future<void>& task);

std::vector<int> meanDsv(const std::vector<std::vector<int>>& dumps);
double sampleStdDev(const std::vector<int>& values);
// The fast axis's speed ticks for a speed in Hz.
unsigned short speedTicksForHz(double hz);

// Checks the encoder samples of one speed of the fast-angle test and writes them to its CSV file.
class ZirkSampleCheck
{
public:
    ZirkSampleCheck(std::FILE* file, double hz);
    // One block of 8-byte entries {time stamp, angle}.
    void onBlock(const void* data, unsigned int length);
    int samples() const { return m_samples; }
    int invalidTimeStamps() const { return m_invalidTimeStamps; }
    int zeroAngles() const { return m_zeroAngles; }
    int invalidAngles() const { return m_invalidAngles; }

private:
    std::FILE* m_file;
    std::uint64_t m_step;
    int m_samples = 0;
    int m_invalidTimeStamps = 0;
    int m_zeroAngles = 0;
    int m_invalidAngles = 0;
    std::uint32_t m_lastTimeStamp = 0;
    std::uint32_t m_lastAngle = 0;
};
