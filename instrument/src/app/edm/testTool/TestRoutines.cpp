/*
 * Runs rangeprobe's hardware routines: the breakdown search, the DSV dumps, the noise analysis,
 * the gain-switch verdict and the encoder test. Routines that open the MCU bring the APD voltage
 * to a lock through setApdVoltage, read dumps and close the MCU again on their way out. Noise is
 * the spread left once lessMean has removed what the dumps have in common. Results travel as exit
 * codes, paired with data where there is some. The loops over search passes, gains and speeds
 * check g_stopRangeprobe.
 */
#include "TestRoutines.h"

#include "CsvFile.h"

#include "edm/Edm.h"
#include "edm/EdmMcu.h"
#include "edm/ZirkScan.h"
#include "fastaxismotor/FastAxis.h"

#include <cmath>
#include <cstring>
#include <future>
#include <thread>

namespace {

using Clock = RoutineTiming::Clock;
using std::chrono::milliseconds;

long long elapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<milliseconds>(routineTiming().now() - since).count();
}

// Each dump minus the element-wise mean of all of them.
std::vector<std::vector<int>> lessMean(const std::vector<std::vector<int>>& dumps)
{
    // What the dumps share at an index cancels out and the noise stays. A single dump is its own
    // mean and becomes all zeros.
    const std::vector<int> mean = meanDsv(dumps);
    std::vector<std::vector<int>> out = dumps;
    for (auto& dump : out) {
        // The mean has the first dump's length, so the tail of a longer dump stays unchanged.
        for (std::size_t i = 0; i < dump.size() && i < mean.size(); ++i) {
            dump[i] -= mean[i];
        }
    }
    return out;
}

struct SpeedPoint
{
    double hz;
    unsigned short ticks;
};

// Must rise strictly in hz: speedTicksForHz takes the first interval whose upper end reaches the
// speed and divides by that interval's width.
const SpeedPoint c_speedTable[] = {{0, 0},      {0.5, 100},   {2.5, 150},   {5.7, 200},   {13.2, 300},
                                   {20.0, 400}, {27.0, 500},  {34.3, 600},  {41.7, 700},  {49.3, 800},
                                   {57.0, 900}, {64.6, 1000}, {79.8, 1200}, {95.3, 1400}, {102.5, 1500}};

// ZirkSampleCheck divides by these as whole numbers, so an entry must lie between 1 and 1670.
const double c_zirkSpeeds[] = {10, 20, 30, 40, 50};
constexpr unsigned long long c_zirkSecondsPerSpeed = 10;

} // namespace

// Hands out a reference to one shared instance, so functions put in by a test affect every later
// wait until they are put back.
RoutineTiming& routineTiming()
{
    static RoutineTiming timing{[] { return Clock::now(); },
                                [](milliseconds d) { std::this_thread::sleep_for(d); }};
    return timing;
}

// Needs an MCU that is already open and leaves it open on success and failure alike; closing is up
// to the caller. After the target is written, the lock state is polled every 20 ms until it is
// non-zero.
int setApdVoltage(tgx::EdmMcu& mcu, float volts)
{
    if (!mcu.isOpen()) {
        return ExitGeneral;
    }
    // Decides only about the message; the target is written in either case. With 105 V wanted, a
    // reading of 99 V prints it and 101 V does not.
    float read = 0;
    if (mcu.readApdVoltage(read) && std::fabs(read - volts) > 5.0f) {
        std::printf("Setting APD PWM voltage...\n");
    }
    if (!mcu.enableApdVoltages() || !mcu.writeApdTargetVoltage(volts)) {
        std::fprintf(stderr, "Failed to set APD PWM voltage!\n");
        return ExitMcuFailure;
    }
    const Clock::time_point start = routineTiming().now();
    for (;;) {
        std::uint16_t state = 0;
        if (!mcu.readPwmLockState(state)) {
            std::fprintf(stderr, "Failed to read APD PWM lock state!\n");
            return ExitMcuFailure;
        }
        if (state != 0) {
            break;
        }
        // Checked after the lock state, so a lock seen by the last poll still counts.
        if (elapsedMs(start) > 8000) {
            float now = 0;
            if (!mcu.readApdVoltage(now)) {
                now = 0;
            }
            std::printf("APD PWM voltage not locked within timeout (%1.1fV set, %1.1fV read)!\n", volts, now);
            return ExitApdNotLocked;
        }
        routineTiming().sleep(milliseconds(20));
    }
    std::printf("APD PWM voltage of %1.1fV locked within %dms\n", volts, static_cast<int>(elapsedMs(start)));
    return ExitOk;
}

// Polls every 100 ms and gives up after 5 s; a motor that is already locked costs no sleep.
bool waitForMotorLock(tgx::FastAxis& axis, bool quiet)
{
    if (!quiet) {
        std::printf("Waiting for fast axis motor speed lock...\n");
    }
    const Clock::time_point start = routineTiming().now();
    while (!axis.motorIsLocked()) {
        if (elapsedMs(start) >= 5000) {
            return false;
        }
        routineTiming().sleep(milliseconds(100));
    }
    if (!quiet) {
        std::printf("locked.\n");
    }
    return true;
}

// Takes the noise measured at the current voltage and moves on to the next one. The step shrinks
// as the noise grows: with a first noise of 2, a noise of 4 gives 2 / 8 * 10 = 2.5 V, and a noise
// of 10, more than four times the first, ends the search with a find.
bool BreakdownSearch::next(double noise)
{
    bool foundNow = false;
    // A noise of 0 is no reference, so it is taken anew on each pass until it is non-zero, with
    // the step still at 10 V. Noise that stays 0 leads through 90, 100 and so on to 190 V, then
    // ends at 200 V with nothing found.
    if (m_startNoise == 0) {
        m_startNoise = noise;
    } else if (noise > 8 * m_startNoise) {
        m_step = -static_cast<float>(std::max(m_startNoise / (4 * noise) * 10, 0.5));
    } else if (noise > 4 * m_startNoise) {
        // Kept before the step is added below, because the noise belongs to this voltage.
        m_found = m_apd;
        foundNow = true;
    } else {
        m_step = noise <= 0 ? 0.5f : static_cast<float>(std::max(m_startNoise / (2 * noise) * 10, 0.5));
    }
    m_apd += m_step;
    std::printf(
        "noise variance for APD=%0.1fV is Noise %0.1f StartNoise %0.1f StartStep %0.1f LSB Step %0.1f\n",
        m_apd, noise, m_startNoise, 10.0, m_step);
    return foundNow || m_apd > 195.0f || std::fabs(m_step) <= 0.5f;
}

// Each pass sets the voltage, takes three dumps with the laser off and averages their standard
// deviations. The returned voltage is 0 when nothing was found, even with ExitOk, so a caller has
// to check both values.
std::pair<float, int> determineApdBreakdownVoltage(tgx::Edm& edm, tgx::EdmMcu& mcu)
{
    if (!mcu.open(0)) {
        std::fprintf(stderr, "%s: Failed to open EDM MCU!\n", "determineApdBreakdownVoltage");
        return {0.0f, ExitMcuFailure};
    }
    edm.setGain(3, -1, -1);
    BreakdownSearch search;
    int code = ExitOk;
    for (;;) {
        if (g_stopRangeprobe.load()) {
            code = ExitGeneral;
            break;
        }
        code = setApdVoltage(mcu, search.apd());
        if (code != ExitOk) {
            break;
        }
        std::vector<std::vector<std::int32_t>> dumps;
        if (!mcu.readDsvDumps(1, dumps, 3, true, false, true, g_stopRangeprobe)) {
            std::fprintf(stderr, "%s: Failed to read DSV dump!\n", "determineApdBreakdownVoltage");
            code = ExitMcuFailure;
            break;
        }
        double noise = 0;
        for (const auto& dump : lessMean(dumps)) {
            noise += sampleStdDev(dump);
        }
        noise = dumps.empty() ? 0 : noise / static_cast<double>(dumps.size());
        if (search.next(noise)) {
            break;
        }
    }
    // Every way out of the loop leads here, so the MCU is closed and the gain set to 10 after a
    // failure or a stop too.
    mcu.close();
    edm.setGain(10, -1, -1);
    return {search.found(), code};
}

std::pair<std::vector<float>, int> prepareNoiseGainStageSwitchTest(tgx::Edm& edm, tgx::EdmMcu& mcu,
                                                                   TestToolParams& params)
{
    std::puts("Determine APD break voltage...");
    const auto [volts, code] = determineApdBreakdownVoltage(edm, mcu);
    if (code != ExitOk) {
        return {{}, code};
    }
    // ExitOk with 0 V means the search ended without a find; a found voltage is never this low, as
    // the search starts at 90 V.
    if (volts <= 1.0f) {
        std::fprintf(stderr, "%s: Failed to determine APD break voltage!\n",
                     "prepareNoiseGainStageSwitchTest");
        return {{}, ExitGeneral};
    }
    std::printf("Measured APD breakdown voltage = %0.1fV, using %0.1f for gain switch test\n", volts,
                volts + 5);
    // Ten voltages, 1 V apart, from 5 V above the breakdown: 150 V gives 155 to 164 V. The loop
    // count set below has to match the length of this list.
    std::vector<float> list;
    for (int k = 0; k < 10; ++k) {
        list.push_back(volts + 5 + static_cast<float>(k));
    }
    params.loopCount = 10;
    std::puts("\nNow testing gain stage switch with noise at different APD voltages...");
    return {list, ExitOk};
}

// Passes when each tested Nimbra has counts in its first three gain stages; the fourth is not
// looked at. An empty selection is a failure.
int gainSwitchVerdict(const TestToolParams& params, const GainCounters& gains)
{
    if (params.gainTestNimbras.empty()) {
        return ExitGainSwitchTest;
    }
    std::printf("\n");
    bool all = true;
    for (const unsigned n : params.gainTestNimbras) {
        // Nimbras count from 0 here and from 1 in the output: n = 1 reads entries 4, 5 and 6. Only
        // 0 and 1 fit the eight counters.
        const std::size_t g1 = gains[4 * n];
        const std::size_t g2 = gains[4 * n + 1];
        const std::size_t g3 = gains[4 * n + 2];
        std::printf("Gain counts Nimbra %zu: g1=%-5zu, g2=%-5zu, g3=%-5zu\n", static_cast<std::size_t>(n) + 1,
                    g1, g2, g3);
        all = all && g1 != 0 && g2 != 0 && g3 != 0;
    }
    std::printf("\n");
    if (all) {
        std::printf("Gain switch test succeeded :)\n");
        return ExitOk;
    }
    std::printf("Gain switch test FAILED! :(\n");
    return ExitGainSwitchTest;
}

int dumpDsv(tgx::EdmMcu& mcu, const TestToolParams& params)
{
    if (!mcu.open(0)) {
        std::fprintf(stderr, "Failed to open EDM MCU!\n");
        return ExitMcuFailure;
    }
    int result = setApdVoltage(mcu, params.apdVoltage);
    if (result != ExitOk) {
        mcu.close();
        return result;
    }
    std::puts("\nReading single DSV; this may take some time...");
    // The default 3 becomes 1 here; 1 and 2 pass unchanged.
    const tgx::EdmMcu::LaserSelection selection = params.startSelection == 3 ? 1 : params.startSelection;
    std::vector<std::vector<int>> kept;
    for (unsigned i = 0; i < params.loopCount; ++i) {
        std::vector<std::vector<std::int32_t>> dumps;
        if (!mcu.readDsvDumps(selection, dumps, 1, params.dsvBlockMode, !params.laserOff, true,
                              g_stopRangeprobe) ||
            dumps.empty()) {
            std::fprintf(stderr, "Failed to read DSV dump!\n");
            result = ExitMcuFailure;
            break;
        }
        const auto& dump = dumps.front();
        std::printf("Read %zu values:\n", dump.size());
        for (std::size_t k = 0; k < dump.size(); ++k) {
            if (k % 16 == 0) {
                std::printf("\n");
            }
            std::printf("%5d ", dump[k]);
        }
        std::printf("\n");
        if (params.loopCount > 1) {
            kept.push_back(dump);
        }
    }
    mcu.close();
    // A failed pass discards the dumps kept so far, and no file is written.
    if (!kept.empty() && result == ExitOk) {
        std::FILE* file = openCsvFile(c_dsvCsvPath);
        if (file == nullptr) {
            std::fprintf(stderr, "Failed to open CSV file!\n");
            return ExitGeneral;
        }
        // Each dump is a column and each sample index a row. The first dump sets the number of
        // rows; shorter ones are filled up with 0.
        for (std::size_t i = 0; i < kept.front().size(); ++i) {
            for (const auto& dump : kept) {
                std::fprintf(file, "%d;", i < dump.size() ? dump[i] : 0);
            }
            std::fprintf(file, "\n");
        }
        std::fclose(file);
        std::printf("\nDSV values written to file '%s'\n", c_dsvCsvPath);
    }
    return result;
}

// Returns one level for each of the gains 1 to 4, in that order; fewer than four come with a code
// other than ExitOk.
std::pair<std::vector<double>, int> doNoiseAnalysisTestSingleNimbra(tgx::Edm& edm, tgx::EdmMcu& mcu,
                                                                    int nimbra, float volts)
{
    static const char* const name = "doNoiseAnalysisTestSingleNimbra";
    if (!mcu.open(0)) {
        std::fprintf(stderr, "%s: Failed to open EDM MCU!\n", name);
        return {{}, ExitMcuFailure};
    }
    int code = setApdVoltage(mcu, volts);
    if (code != ExitOk) {
        mcu.close();
        return {{}, code};
    }
    std::vector<double> levels;
    for (int g = 1; g <= 4; ++g) {
        if (g_stopRangeprobe.load()) {
            code = ExitGeneral;
            break;
        }
        edm.setGain(g, -1, -1);
        std::printf("Sampling DSVs for gain=%d of Nimbra %d...\n", g, nimbra);
        std::vector<std::vector<std::int32_t>> dumps;
        if (!mcu.readDsvDumps(static_cast<tgx::EdmMcu::LaserSelection>(nimbra), dumps, 8, true, false, true,
                              g_stopRangeprobe)) {
            std::fprintf(stderr, "%s: Failed to read DSV dumps!\n", name);
            code = ExitMcuFailure;
            break;
        }
        // Pools the deviations of all the dumps into one sample, whereas the breakdown search
        // averages one standard deviation per dump.
        std::vector<int> all;
        for (const auto& dump : lessMean(dumps)) {
            all.insert(all.end(), dump.begin(), dump.end());
        }
        levels.push_back(sampleStdDev(all));
    }
    if (levels.size() == 4) {
        std::printf("Noise levels Nimbra %d: g1=%0.1f, g2=%0.1f, g3=%0.1f, g4=%0.1f\n", nimbra, levels[0],
                    levels[1], levels[2], levels[3]);
    }
    mcu.close();
    edm.setGain(10, -1, -1);
    return {levels, code};
}

// Nimbra 2 is measured only after Nimbra 1 succeeded, and the file, one row per Nimbra, is written
// only when both are complete.
int doNoiseAnalysisTest(tgx::Edm& edm, tgx::EdmMcu& mcu, float volts)
{
    auto [first, code] = doNoiseAnalysisTestSingleNimbra(edm, mcu, 1, volts);
    std::vector<double> second;
    if (code == ExitOk) {
        std::tie(second, code) = doNoiseAnalysisTestSingleNimbra(edm, mcu, 2, volts);
    }
    if (code == ExitOk) {
        std::FILE* file = openCsvFile(c_noiseCsvPath);
        if (file == nullptr) {
            std::fprintf(stderr, "Failed to open CSV file!\n");
            code = ExitGeneral;
        } else {
            for (const auto* levels : {&first, &second}) {
                for (const double level : *levels) {
                    std::fprintf(file, "%0.1f;", level);
                }
                std::fprintf(file, "\n");
            }
            std::fclose(file);
            std::printf("Noise analysis results written to file '%s'\n", c_noiseCsvPath);
            return ExitOk;
        }
    }
    std::puts("Noise analysis failed!");
    return code;
}

void endZirkCollection(tgx::ZirkScan& zirk, std::future<void>& task)
{
    // A future without a task must not be waited on. As get() below leaves the future invalid, a
    // second call does nothing.
    if (!task.valid()) {
        return;
    }
    do {
        zirk.abort();
    } while (task.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
    // Rethrows an exception that ended the collection.
    task.get();
}

// The first dump sets the length; a value missing from a shorter dump counts as 0 while the
// divisor stays the number of dumps. The fraction is dropped towards zero: 5 and 6 give 5, -5 and
// -6 give -5.
std::vector<int> meanDsv(const std::vector<std::vector<int>>& dumps)
{
    if (dumps.empty()) {
        return {};
    }
    std::vector<int> mean(dumps.front().size(), 0);
    for (std::size_t i = 0; i < mean.size(); ++i) {
        long long sum = 0;
        for (const auto& dump : dumps) {
            sum += i < dump.size() ? dump[i] : 0;
        }
        // Without the signed cast of the size, a negative sum would turn into a huge unsigned
        // number before the division.
        mean[i] = static_cast<int>(sum / static_cast<long long>(dumps.size()));
    }
    return mean;
}

// Divides by n - 1: 1 and 3 have mean 2 and squares adding up to 2, which gives sqrt(2 / 1), about
// 1.41. Fewer than two values have no spread to measure and give 0.
double sampleStdDev(const std::vector<int>& values)
{
    if (values.size() < 2) {
        return 0;
    }
    double mean = 0;
    for (const int v : values) {
        mean += v;
    }
    mean /= static_cast<double>(values.size());
    double sum = 0;
    for (const int v : values) {
        sum += (v - mean) * (v - mean);
    }
    return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

// Interpolates in the speed table and cuts off the fraction: 10 Hz lies between 5.7 Hz (200) and
// 13.2 Hz (300), so 200 + 4.3 / 7.5 * 100 = 257.3 becomes 257. Speeds from 102.5 Hz up give 1500.
unsigned short speedTicksForHz(double hz)
{
    if (hz <= 0) {
        return 0;
    }
    const std::size_t n = sizeof c_speedTable / sizeof c_speedTable[0];
    if (hz >= c_speedTable[n - 1].hz) {
        return c_speedTable[n - 1].ticks;
    }
    for (std::size_t i = 1; i < n; ++i) {
        const SpeedPoint& a = c_speedTable[i - 1];
        const SpeedPoint& b = c_speedTable[i];
        if (hz <= b.hz) {
            return static_cast<unsigned short>(a.ticks + (hz - a.hz) / (b.hz - a.hz) * (b.ticks - a.ticks));
        }
    }
    // Reached only for NaN, which fails every comparison above.
    return c_speedTable[n - 1].ticks;
}

// Derives the angle's expected advance per sample: at 10 Hz, 1670 / 10 = 167 and 0xFFFFFFFF / 167
// = 25718367. Outside 1 to 1670 Hz one of the two integer divisions would divide by zero. The file
// has to stay open while blocks arrive.
ZirkSampleCheck::ZirkSampleCheck(std::FILE* file, double hz)
    : m_file(file), m_step(0xFFFFFFFFull / (1670u / static_cast<unsigned>(hz)))
{
}

// The last sample is kept between calls, so the first entry of a block is compared with the end of
// the block before. Bytes short of a whole entry are dropped.
void ZirkSampleCheck::onBlock(const void* data, unsigned int length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (unsigned int at = 0; at + 8 <= length; at += 8) {
        std::uint32_t timeStamp = 0;
        std::uint32_t angle = 0;
        std::memcpy(&timeStamp, bytes + at, 4);
        std::memcpy(&angle, bytes + at + 4, 4);
        // The first six samples count in samples() but are neither written nor checked, nor used
        // as a predecessor.
        if (++m_samples <= 6) {
            continue;
        }
        std::fprintf(m_file, "%8.8X; %10u\n", timeStamp, angle);
        // A 0 also becomes the last angle, where it means that there is no predecessor, so the
        // next sample's angle is not compared.
        if (angle == 0) {
            ++m_zeroAngles;
        } else if (m_lastAngle != 0) {
            // An angle may be less than two steps ahead, or have wrapped to below two steps. At 10
            // Hz two steps are 51436734: after 100000000, values up to 151436733 are valid, and
            // after 4290000000 a 20000000 counts as wrapped. An unchanged angle is invalid. The
            // sum needs 64 bits, as it can exceed the 32-bit range.
            const std::uint64_t last = m_lastAngle;
            const bool rising = last < angle && angle < last + 2 * m_step;
            const bool wrapped = angle < last && angle < 2 * m_step;
            if (!rising && !wrapped) {
                ++m_invalidAngles;
            }
        }
        // The unsigned difference stays right when the counter wraps: from FFFFFF00 to 0000E000 is
        // E100, which is 57600.
        if (m_lastTimeStamp != 0 && static_cast<std::uint32_t>(timeStamp - m_lastTimeStamp) != 57600u) {
            std::printf("invalid time stamp! (current: %8.8X; last: %8.8X)\n", timeStamp, m_lastTimeStamp);
            ++m_invalidTimeStamps;
        }
        m_lastAngle = angle;
        m_lastTimeStamp = timeStamp;
    }
}

// Bad samples, or none at all, at one speed set the result but the other speeds still run; a
// missing motor lock or a stop ends the test.
int doFastAngleZirkTest(tgx::TavrinoLogger& logger, tgx::FastAxis& axis)
{
    tgx::ZirkScan zirk(logger);
    if (!zirk.isInitialized()) {
        zirk.init("/dev/uio1");
    }
    std::FILE* file = openCsvFile(c_zirkCsvPath);
    if (file == nullptr) {
        std::fprintf(stderr, "Failed to open CSV file! (%s)\n", c_zirkCsvPath);
        return ExitGeneral;
    }
    int result = ExitOk;
    bool early = false;
    for (const double s : c_zirkSpeeds) {
        std::printf("Testing ZIRK at %1.0fHz for %llu seconds...\n", s, c_zirkSecondsPerSpeed);
        axis.motorSetSpeedTicks(speedTicksForHz(s));
        if (s > 0 && !waitForMotorLock(axis, true)) {
            std::fprintf(stderr, "Failed to lock fast axis motor speed!\n");
            // Not left turning at the tested speed.
            axis.motorSetSpeedTicks(0);
            early = true;
            break;
        }
        std::fprintf(file, "\nTest @%2.0fHz\n", s);
        std::fprintf(file, "time stamp; angle value\n");
        // Declared before the task, which holds a reference to it until endZirkCollection has seen
        // the task end.
        ZirkSampleCheck check(file, s);
        // Needs a thread of its own: a deferred task would not start while this thread only
        // watches the clock.
        std::future<void> task = std::async(std::launch::async, [&zirk, &check] {
            zirk.startCollectingZirkAngle(
                0, [&check](const void* data, unsigned int length) { check.onBlock(data, length); });
        });
        const Clock::time_point start = routineTiming().now();
        while (elapsedMs(start) < static_cast<long long>(c_zirkSecondsPerSpeed) * 1000 &&
               !g_stopRangeprobe.load()) {
            routineTiming().sleep(milliseconds(100));
        }
        // Has to come before the counters are read, because the task changes them without a lock.
        endZirkCollection(zirk, task);
        axis.motorSetSpeedTicks(0);
        if (check.samples() > 0) {
            const int problems = check.zeroAngles() + check.invalidAngles() + check.invalidTimeStamps();
            const double p = problems * 100.0 / check.samples();
            std::printf(
                "@%2.0fHz: %d 0-angles; %d invalid angles; %d invalid TS (of total %d -> %f%% problems)\n", s,
                check.zeroAngles(), check.invalidAngles(), check.invalidTimeStamps(), check.samples(), p);
            if (p > 0) {
                result = ExitFastAngleTest;
            }
        } else {
            std::fprintf(stderr, "No angles for ZIRK test!\n");
            result = ExitFastAngleTest;
        }
        if (g_stopRangeprobe.load()) {
            early = true;
            break;
        }
    }
    std::fclose(file);
    std::printf("\n");
    // An incomplete run reports ExitGeneral, even if a speed tested before had already failed.
    if (early) {
        result = ExitGeneral;
    }
    if (result != ExitOk) {
        std::fprintf(stderr, "ZIRK test FAILED! :(\n");
    } else {
        std::printf("ZIRK test succeeded :)\n");
    }
    std::printf("\nZIRK values written to file '%s'\n", c_zirkCsvPath);
    return result;
}
