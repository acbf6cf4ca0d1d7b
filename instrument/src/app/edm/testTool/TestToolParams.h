#pragma once

#include "edm/Edm.h"
#include "edm/EdmMcu.h"
#include "edm/EdmNimbraTrigger.h"
#include "edm/EdmScan.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>

// The one operation a run of rangeprobe performs.
enum class Operation : unsigned {
    Measurement = 1,
    DsvDump = 2,
    Versions = 3,
    Firmware = 4,
    GainSwitchTest = 5,
    NoiseAnalysis = 6,
    DataTest = 7,
    FastAngleTest = 8
};

// The run parameters of rangeprobe, filled from the command line.
struct TestToolParams
{
    tgx::Edm::NimbraChannel nimbraChannel = tgx::Edm::NimbraBoth;
    tgx::EdmMcu::LaserSelection startSelection = 3;
    tgx::EdmNimbraTrigger::NimbraSelection triggerSelection = tgx::EdmNimbraTrigger::NimbraBoth;
    tgx::EdmMcu::MsrMode msrMode = tgx::EdmMcu::DualTrigAverage4;
    tgx::EdmScan::TriggerTimingMode triggerTimingMode = tgx::EdmScan::Timing3;
    std::set<unsigned> gainTestNimbras;
    unsigned gainTestVariant = 1;
    tgx::Edm::DataMode dataMode = tgx::Edm::RawOnly;
    int maxMeasurements = 0;
    bool testMode = false;
    bool saveData = false;
    bool quiet = false;
    bool consistencyCheck = false;
    bool laserOff = false;
    bool dsvBlockMode = false;
    bool motorOn = false;
    bool motorOff = false;
    unsigned loopCount = 1;
    unsigned speed = 102;
    float apdVoltage = 105.0f;
    Operation operation = Operation::Measurement;
    // The text of the data-test option: the consumer reads its threshold from it.
    std::string dataTestThreshold;

    bool isFpgaTriggered() const;
    bool isTestDataMode() const;
};

// The default counter-difference threshold of the data test.
constexpr unsigned c_defaultDataTestThreshold = 2;

// Measurement counts per gain stage: index gain + 4 * front end.
using GainCounters = std::array<std::uint32_t, 8>;

// Exit codes of rangeprobe.
enum ExitCode : int {
    ExitOk = 0,
    ExitGeneral = 1,
    ExitInvalidArgument = 2,
    ExitMcuFailure = 100,
    ExitCaptureInit = 101,
    ExitEdmInit = 102,
    ExitCaptureStart = 103,
    ExitCaptureTimeout = 104,
    ExitDataInconsistent = 105,
    ExitEdmGeneral = 106,
    ExitUnknownError = 109,
    ExitApdNotLocked = 110,
    ExitGainSwitchTest = 111,
    ExitTestPattern = 112,
    ExitFastAngleTest = 113
};

// The process-wide stop flag, set by SIGINT; every long loop of rangeprobe leaves at its next check.
extern std::atomic<bool> g_stopRangeprobe;
