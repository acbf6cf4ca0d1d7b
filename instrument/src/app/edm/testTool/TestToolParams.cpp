/*
 * Holds the stop flag and sorts measurement modes into two groups, which overlap in
 * TrigAverage4Test and DualTrigAverage4Test.
 */
#include "TestToolParams.h"

std::atomic<bool> g_stopRangeprobe{false};

bool TestToolParams::isFpgaTriggered() const
{
    return msrMode == tgx::EdmMcu::DualTrigAverage4 || msrMode == tgx::EdmMcu::TrigAverage4 ||
           msrMode == tgx::EdmMcu::TrigAverage4Test || msrMode == tgx::EdmMcu::DualTrigAverage4Test;
}

bool TestToolParams::isTestDataMode() const
{
    // Average6Test delivers test data without being FPGA triggered.
    return msrMode == tgx::EdmMcu::TrigAverage4Test || msrMode == tgx::EdmMcu::DualTrigAverage4Test ||
           msrMode == tgx::EdmMcu::Average6Test;
}
