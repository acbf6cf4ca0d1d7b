#pragma once

#include "TestToolParams.h"

#include <vector>

namespace tgx {
class DataDirectory;
class EdmMcu;
class EdmScan;
class FastAxis;
class TavrinoLogger;
} // namespace tgx

// What one run's measurement cycles work with.
struct CycleContext
{
    TestToolParams& params;
    tgx::TavrinoLogger& logger;
    tgx::EdmScan& scan;
    tgx::DataDirectory* dataDirectory;
    tgx::EdmMcu& mcu;
    tgx::FastAxis& axis;
    GainCounters& gains;
    // The APD voltage of each cycle, when the operation gives one (the gain-switch test).
    std::vector<float> apdVoltages;
};

// The measurement cycles of the measurement, gain-switch and data-test operations; the exit code.
int runMeasurementCycle(CycleContext& context);
