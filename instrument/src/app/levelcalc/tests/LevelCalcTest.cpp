/*
 * Runs levelcalcMain() on small input files and checks the exit code and both output streams.
 * fourAngles() and measurements() build matching inputs with a known solution, runIn() places them
 * in a temporary directory and runs the program there, and printedValues() reads the numbers back.
 * Since runIn() changes the directory of the whole process, its runs must not overlap.
 */
#include "testsupport/Files.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <sstream>

int levelcalcMain(int argc, char** argv);

using testing::HasSubstr;

namespace {

const double c_pi = std::acos(-1.0);

// Four angles whose x values are their sines and y values their cosines (r = 1).
std::string fourAngles()
{
    std::ostringstream out;
    // 17 digits bring a double back unchanged. The default of 6 would write pi/2 as 1.5708, which
    // is off by more than the 1e-6 tolerated below.
    out.precision(17);
    for (int i = 0; i < 4; ++i) {
        out << i * c_pi / 2 << "\n";
    }
    return out.str();
}

std::string measurements(const std::string& spreads = "0.01 0.02 0.02 0.02")
{
    std::ostringstream out;
    out.precision(17);
    for (int i = 0; i < 4; ++i) {
        const double h = i * c_pi / 2;
        // The sine is negated because the program negates the first number again: for i = 1 the
        // line starts with -1 and x becomes 1. The closing 7 only completes the eight numbers.
        out << -std::sin(h) << " " << std::cos(h) << " 0 " << spreads << " 7\n";
    }
    return out.str();
}

struct Case
{
    // Becomes part of the test name, where gtest takes just letters, digits and underscores.
    const char* name;
    const char* angles; // null: no file
    // Null leaves this file out as well.
    const char* accelerations;
    int code;
    const char* out; // a part of standard output
    const char* err; // all of standard error
};

// Runs levelcalc in a fresh directory holding the given files.
testsupport::ProgramOutput runIn(const char* angles, const std::string* accelerations)
{
    testsupport::TempDir dir;
    if (angles != nullptr) {
        testsupport::writeFile(dir.path() / "slowAxisAngles.txt", angles);
    }
    if (accelerations != nullptr) {
        testsupport::writeFile(dir.path() / "avgAcciXBlue41.txt", *accelerations);
    }
    char previous[4096];
    EXPECT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The program opens its inputs by relative names, so the directory must be the current one
    // during the call.
    EXPECT_EQ(::chdir(dir.path().c_str()), 0);
    auto output = testsupport::runProgramMain(levelcalcMain, {"levelcalc"});
    // Goes back while dir still exists, so that the process is not left in a directory that is
    // going away.
    EXPECT_EQ(::chdir(previous), 0);
    return output;
}

class LevelCalcErrors : public testing::TestWithParam<Case>
{
};

std::vector<double> printedValues(const std::string& out)
{
    std::vector<double> values;
    std::istringstream in(out.substr(out.find('\n') + 1));
    std::string word;
    for (int i = 0; i < 4 && in >> word; ++i) {
        // strtod() also reads nan and inf, which extracting a double from the stream would refuse.
        values.push_back(std::strtod(word.c_str(), nullptr));
    }
    return values;
}

} // namespace

TEST(LevelCalc, SinesAndCosinesGiveOneZeroZeroZero)
{
    const std::string accelerations = measurements();
    const auto output = runIn(fourAngles().c_str(), &accelerations);
    EXPECT_EQ(output.code, 0) << output.err;
    EXPECT_EQ(output.out.rfind("The offsets x,y and Eps x, y are\n", 0), 0u) << output.out;
    const auto values = printedValues(output.out);
    ASSERT_EQ(values.size(), 4u) << output.out;
    EXPECT_NEAR(values[0], 1.0, 1e-6);
    // A tolerance is needed, as the sine of pi in doubles is close to zero but not zero.
    for (int k = 1; k < 4; ++k) {
        EXPECT_NEAR(values[k], 0.0, 1e-6) << k;
    }
    EXPECT_THAT(output.out,
                testing::MatchesRegex("The offsets x,y and Eps x, y are\n(-?[0-9]+\\.[0-9]{6}\t){4}\n"));
}

TEST(LevelCalc, OneUnstableLinePrintsTheWarningAfterTheNumbers)
{
    std::string accelerations = measurements();
    // The fifth line exceeds just the first limit, 0.031 against 0.03. It needs the fifth angle
    // below, or the count check would end the run first.
    accelerations += "0 1 0 0.031 0 0 0 7\n";
    const std::string angles = fourAngles() + "0\n";
    const auto output = runIn(angles.c_str(), &accelerations);
    EXPECT_EQ(output.code, 0) << output.err;
    EXPECT_THAT(output.out,
                testing::EndsWith("\t\nThe device was not stable during the measurements. This may "
                                  "have a negative influence on the results.\n"));
    // The first entry sits exactly on all four limits and must not warn. Each of the others lifts
    // one of the last three spreads to 0.11.
    for (const char* spreads : {"0.03 0.1 0.1 0.1", "0.01 0.11 0.0 0.0", "0 0 0.11 0", "0 0 0 0.11"}) {
        const std::string lines = measurements(spreads);
        const bool warned = runIn(fourAngles().c_str(), &lines).out.find("not stable") != std::string::npos;
        EXPECT_EQ(warned, std::string(spreads) != "0.03 0.1 0.1 0.1") << spreads;
    }
}

TEST(LevelCalc, EqualAnglesPrintValuesThatAreNotFinite)
{
    const std::string accelerations = "0 1 0 0 0 0 0 0\n0 1 0 0 0 0 0 0\n";
    const auto output = runIn("0.5\n0.5\n", &accelerations);
    // A result that is not finite is printed like any other and does not change the exit code.
    EXPECT_EQ(output.code, 0);
    for (const double value : printedValues(output.out)) {
        EXPECT_FALSE(std::isfinite(value)) << output.out;
    }
}

TEST_P(LevelCalcErrors, PrintsTheErrorAndExitsOne)
{
    const Case& c = GetParam();
    // A std::string must not be built from null, so the absence of the file is passed on by the
    // pointer below.
    const std::string accelerations = c.accelerations != nullptr ? c.accelerations : "";
    const auto output = runIn(c.angles, c.accelerations != nullptr ? &accelerations : nullptr);
    EXPECT_EQ(output.code, 1);
    EXPECT_EQ(output.err, c.err);
    // Both files are read and their counts compared before anything is printed, so an error leaves
    // standard output empty.
    EXPECT_EQ(output.out, "");
}

// The angles are read first, so the cases about measurements need a valid angle file. In
// SevenNumbers the scan meets the end of the file after seven values and returns 7, not EOF.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelCalcErrors,
    testing::Values(Case{"ThreeAnglesTwoLines", "0\n1\n2\n", "0 1 0 0 0 0 0 0\n1 0 0 0 0 0 0 0\n", 1, "",
                         "error: adHzAngle.size() and adAccelerometerData.size() do not match\n"},
                    Case{"NoAngleFile", nullptr, "0 1 0 0 0 0 0 0\n", 1, "",
                         "error: SIMU_GetHzAngle: file not found\n"},
                    Case{"AngleLineWithoutNumber", "0\nabc\n", "0 1 0 0 0 0 0 0\n", 1, "",
                         "error: SIMU_GetHzAngle: error scanning line\n"},
                    Case{"NoMeasurementFile", "0\n", nullptr, 1, "",
                         "error: SIMU_getAccDataCheckStability: input file not found\n"},
                    Case{"SevenNumbers", "0\n", "0 1 0 0 0 0 0\n", 1, "",
                         "error: SIMU_getAccDataCheckStability: error scanning line\n"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
