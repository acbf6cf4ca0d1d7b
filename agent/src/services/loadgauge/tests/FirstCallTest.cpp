/*
 * Checks, in a process where nothing has measured before, that the load is computed against zero:
 * (1 - 10/40) * 100 = 75.
 */
#include "LoadGauge.h"

#include <Poco/FileStream.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

TEST(CpuLoad, TheFirstCallOfAProcessGivesTheAverageSinceBoot)
{
    Poco::TemporaryFile stat;
    {
        Poco::FileOutputStream out(stat.path());
        out << "cpu  20 5 5 10 0 0 0 0 0 0\ncpu0 20 5 5 10 0 0 0 0 0 0\nintr 1 2 3\n";
    }
    EXPECT_FLOAT_EQ(arvolt::getCPULoad(stat.path()), 75.0f);
}
