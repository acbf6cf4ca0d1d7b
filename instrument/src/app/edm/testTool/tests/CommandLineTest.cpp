/*
 * Checks rangeprobe's command line at two levels. The first two tests run the whole program in a
 * child process on a simulated board and compare exit code, output and error text, which come back
 * through files. The last test stays in the test process: evaluated() sends the arguments through
 * readOptions and evaluateOptions, and each case checks the resulting parameters. Both levels put
 * the program name in front of the arguments, so the cases list options only.
 */
#include "PlainOutput.h"
#include "RangeProbeOptions.h"

#include "tavdevsim/Scenario.h"
#include "tavdevsim/SimBoard.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The program's entry under a name of its own, which lets runProgramMain call it inside the child.
int rangeprobeMain(int argc, char** argv);

namespace {

using testing::EndsWith;
using testing::HasSubstr;

// rangeprobe in process on the simulated unit, in a child whose "/tmp" is a folder of the test: the
// program makes its data directory there. Empty output and code -1 when the child could not be set up
// (skip says why).
testsupport::ProgramOutput rangeprobe(std::vector<std::string> arguments, std::string* skip = nullptr)
{
    arguments.insert(arguments.begin(), "rangeprobe");
    // Seen as "/tmp" by the child, so what it writes to /tmp/code.txt is read below as code.txt in
    // this folder. Each run has its own folder, and results of an earlier run cannot be mistaken
    // for its own.
    testsupport::TempDir dir;
    const auto outcome = testsupport::runInPrivateMountNamespace(
        {{dir.path().string(), "/tmp"}}, [&arguments]() -> std::string {
            // The board has to be loaded before the scope puts it to use, and as it is declared
            // first it outlives the scope.
            tavdevsim::SimBoard board;
            tavdevsim::loadScenario(board, RANGEPROBE_SCENARIO);
            tgx::devio::BackendScope scope(board);
            const auto run = testsupport::runProgramMain(rangeprobeMain, arguments);
            testsupport::writeFile("/tmp/code.txt", std::to_string(run.code));
            // Only standard output is filtered, which lets the tests compare exact text and the
            // very end of the output.
            testsupport::writeFile("/tmp/out.txt", withoutLogRecords(run.out));
            testsupport::writeFile("/tmp/err.txt", run.err);
            return std::string();
        });
    testsupport::ProgramOutput run;
    if (!outcome.ran) {
        if (skip) {
            *skip = outcome.skipReason;
        }
        return run;
    }
    const std::string code = testsupport::readFile(dir.file("code.txt"));
    // std::stoi throws on empty text; -1 is a code that no case expects, so such a run fails its
    // comparison.
    run.code = code.empty() ? -1 : std::stoi(code);
    run.out = testsupport::readFile(dir.file("out.txt"));
    run.err = testsupport::readFile(dir.file("err.txt"));
    return run;
}

} // namespace

// Separates two kinds of error: a command line that cannot be parsed ends with 1, a value out of
// range or a second operation with 2.
TEST(CommandLine, ExitCodesOfTheOptionChecks)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int code;
        const char* err; // a text on standard error; with it, or with code 2, the usage is printed
        // Decides alone whether the usage is expected: the -G case has an error text but no usage.
        bool usage;
    };
    const char* const invalid = "invalid value";
    // Limits are tested from both sides: -S refuses 24 and 401 but takes 25 and 400, and -A takes
    // 190 but refuses 190.5 and 49.9. Two operations are refused in either order. Accepted limits
    // are combined with --versions, which makes printing the versions the run's operation instead
    // of a measurement.
    const Case cases[] = {
        {{"-S", "24"}, 2, invalid, true},
        {{"-S", "401"}, 2, invalid, true},
        {{"-S", "25", "--versions"}, 0, nullptr, false},
        {{"-S", "400", "--versions"}, 0, nullptr, false},
        {{"-A", "190", "--versions"}, 0, nullptr, false},
        {{"-A", "190.5", "--versions"}, 2, invalid, true},
        {{"-A", "49.9", "--versions"}, 2, invalid, true},
        {{"-M", "4"}, 2, invalid, true},
        {{"-M", "0x31", "-T", "-D", "2", "-m", "16", "-q"}, 0, nullptr, false},
        {{"--loop", "0"}, 2, invalid, true},
        {{"--DSV", "--versions"}, 2, "second operation", true},
        {{"--versions", "--DSV"}, 2, "second operation", true},
        {{"-N", "--zirk-test"}, 2, "second operation", true},
        {{"-G=3"}, 2, invalid, true},
        {{"-V", "4"}, 2, invalid, true},
        {{"-D", "0"}, 2, invalid, true},
        {{"--DSV"}, 0, nullptr, false},
        {{"-N", "-A", "90"}, 0, nullptr, false},
        // The model's dumps show no noise: no breakdown voltage.
        {{"-G"}, 1, "prepareNoiseGainStageSwitchTest: Failed to determine APD break voltage!\n", false},
        {{"-x"}, 1, "Invalid argument: -x\nFailed to parse command line!\n\n", true},
        {{"-m"}, 1, "Failed to parse command line!\n\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::string skip;
        const auto run = rangeprobe(c.arguments, &skip);
        // GTEST_SKIP returns from the test function, so one child that cannot be set up skips the
        // remaining cases as well.
        if (!skip.empty()) {
            GTEST_SKIP() << skip;
        }
        // The program's error text is added to the failure message, as the child's own output is
        // not visible otherwise.
        EXPECT_EQ(run.code, c.code) << run.err;
        if (c.err) {
            EXPECT_THAT(run.err, HasSubstr(c.err));
        }
        if (c.usage) {
            EXPECT_THAT(run.out, HasSubstr("Usage: rangeprobe <options ... >\n"));
        } else {
            // Cases without usage check its absence, so a usage text printed after a successful
            // run fails too.
            EXPECT_THAT(run.out, testing::Not(HasSubstr("Usage:")));
        }
    }
}

// Asking for help is no error: the code is 0 and the usage goes to standard output together with
// the exit codes.
TEST(CommandLine, HelpListsTheExitCodesEndingWith112)
{
    std::string skip;
    const auto run = rangeprobe({"--help"}, &skip);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    EXPECT_EQ(run.code, 0);
    EXPECT_THAT(run.out, HasSubstr("Usage: rangeprobe <options ... >\nOptions:\n"));
    EXPECT_THAT(run.out, HasSubstr("Exit codes are:\n  0: OK\n  1: general error (not specified)\n"));
    // The 2 is the value of c_defaultDataTestThreshold; changing the constant means changing this
    // text.
    EXPECT_THAT(run.out, HasSubstr("threshold: allowed counter difference, default 2\n"));
    const std::string& list = run.out;
    // Fixes the end of the whole output, so anything printed after the list fails the test.
    EXPECT_THAT(list, EndsWith("111: gain switch test failed (option '-G/--gain-test')\n"
                               "112: Nimbra test pattern test failed (option '--data-test')\n\n"));
    // ExitFastAngleTest has the value 113 but does not appear in the printed list.
    EXPECT_THAT(list, testing::Not(HasSubstr("113")));
    EXPECT_THAT(run.out, testing::Not(HasSubstr("--boot")));
}

namespace {

// Goes from arguments to parameters without a board or a child process. Each call starts with an
// empty store and default parameters, so nothing carries over between cases.
TestToolParams evaluated(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "rangeprobe");
    // The pointers lead into the strings of arguments, so the program name has to be inserted
    // before they are taken; a later insertion could move the strings.
    std::vector<char*> argv;
    for (auto& a : arguments) {
        argv.push_back(a.data());
    }
    OptionStore store;
    // A parse error is recorded as a failure, but the evaluation still goes on with what the store
    // holds.
    EXPECT_TRUE(readOptions(static_cast<int>(argv.size()), argv.data(), store));
    TestToolParams params;
    evaluateOptions(store, params);
    return params;
}

} // namespace

// Covers number formats, defaults and the effect of one option on another. Evaluation follows the
// identifiers in OptIdx, not the order on the command line.
TEST(CommandLine, RunParametersOfTheOptions)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void(const TestToolParams&)> check;
    };
    // A row checks only the fields its options concern. Short and long forms share one store
    // entry, which is why "-S 30 --Speed 40" ends with 40.
    const Case cases[] = {
        {"defaults",
         {},
         [](const TestToolParams& p) {
             EXPECT_EQ(p.nimbraChannel, tgx::Edm::NimbraBoth);
             EXPECT_EQ(p.msrMode, tgx::EdmMcu::DualTrigAverage4);
             EXPECT_EQ(p.triggerTimingMode, tgx::EdmScan::Timing3);
             EXPECT_EQ(p.dataMode, tgx::Edm::RawOnly);
             EXPECT_EQ(p.speed, 102u);
             EXPECT_FLOAT_EQ(p.apdVoltage, 105.0f);
             EXPECT_EQ(p.operation, Operation::Measurement);
             EXPECT_TRUE(p.isFpgaTriggered());
         }},
        {"a hexadecimal count",
         {"-m", "0x10"},
         [](const TestToolParams& p) { EXPECT_EQ(p.maxMeasurements, 16); }},
        {"a count without digits runs until stopped",
         {"-m", "many"},
         [](const TestToolParams& p) { EXPECT_EQ(p.maxMeasurements, 0); }},
        {"mode 0x31 is mode 49",
         {"-M", "0x31"},
         [](const TestToolParams& p) { EXPECT_EQ(p.msrMode, tgx::EdmMcu::DualTrigAverage4); }},
        {"mode 1 keeps the timing",
         {"-M", "1"},
         [](const TestToolParams& p) {
             EXPECT_EQ(p.msrMode, tgx::EdmMcu::EyesafeType1);
             EXPECT_EQ(p.triggerTimingMode, tgx::EdmScan::Timing3);
             // EyesafeType1 is not among the modes that isFpgaTriggered lists.
             EXPECT_FALSE(p.isFpgaTriggered());
         }},
        {"mode 56 is test data",
         {"-M", "56"},
         [](const TestToolParams& p) {
             EXPECT_EQ(p.triggerTimingMode, tgx::EdmScan::Timing2);
             EXPECT_TRUE(p.isTestDataMode());
         }},
        {"front end in octal",
         {"-V", "02"},
         [](const TestToolParams& p) {
             // One value sets three selections, each with a type of its own, so all three are
             // checked.
             EXPECT_EQ(p.nimbraChannel, tgx::Edm::Nimbra2);
             EXPECT_EQ(p.startSelection, 2);
             EXPECT_EQ(p.triggerSelection, tgx::EdmNimbraTrigger::Nimbra2);
         }},
        {"block transfer only for 1",
         {"--DSV=1"},
         [](const TestToolParams& p) {
             EXPECT_EQ(p.operation, Operation::DsvDump);
             EXPECT_TRUE(p.dsvBlockMode);
         }},
        {"single transfer otherwise",
         {"--DSV=2"},
         [](const TestToolParams& p) { EXPECT_FALSE(p.dsvBlockMode); }},
        {"motor off",
         {"--Motor", "0"},
         [](const TestToolParams& p) {
             EXPECT_TRUE(p.motorOff);
             EXPECT_FALSE(p.motorOn);
         }},
        {"gain test without a value is variant 1",
         {"-G"},
         [](const TestToolParams& p) {
             EXPECT_EQ(p.operation, Operation::GainSwitchTest);
             EXPECT_EQ(p.gainTestVariant, 1u);
             EXPECT_EQ(p.msrMode, tgx::EdmMcu::Average6);
             EXPECT_EQ(p.nimbraChannel, tgx::Edm::Nimbra1);
             // Only the channel is narrowed to Nimbra 1; the trigger selection stays at both.
             EXPECT_EQ(p.triggerSelection, tgx::EdmNimbraTrigger::NimbraBoth);
             // The set counts from 0, so Nimbra 1 is entry 0; the next case, with -V 2, expects
             // entry 1.
             EXPECT_EQ(p.gainTestNimbras, (std::set<unsigned>{0}));
             EXPECT_TRUE(p.laserOff);
             EXPECT_TRUE(p.quiet);
             EXPECT_EQ(p.dataMode, tgx::Edm::DistanceOnly);
             EXPECT_EQ(p.maxMeasurements, 34000);
         }},
        {"gain test variant 1 on Nimbra 2",
         {"-V", "2", "-G=1"},
         [](const TestToolParams& p) { EXPECT_EQ(p.gainTestNimbras, (std::set<unsigned>{1})); }},
        {"gain test variant 2",
         {"--gain-test=2", "-A", "120"},
         [](const TestToolParams& p) {
             EXPECT_EQ(p.msrMode, tgx::EdmMcu::DualTrigAverage4);
             EXPECT_EQ(p.gainTestNimbras, (std::set<unsigned>{0, 1}));
             EXPECT_EQ(p.speed, 150u);
             EXPECT_EQ(p.maxMeasurements, 100000);
             // The given voltage survives, although the gain test, with identifier 17, is
             // evaluated after the voltage, with 16.
             EXPECT_FLOAT_EQ(p.apdVoltage, 120.0f);
         }},
        {"noise at 110 V", {"-N"}, [](const TestToolParams& p) { EXPECT_FLOAT_EQ(p.apdVoltage, 110.0f); }},
        {"noise at the given 90 V",
         {"-N", "-A", "90"},
         [](const TestToolParams& p) { EXPECT_FLOAT_EQ(p.apdVoltage, 90.0f); }},
        {"data test",
         {"--data-test=5", "-M", "1", "--Motor", "1"},
         [](const TestToolParams& p) {
             EXPECT_EQ(p.operation, Operation::DataTest);
             // The threshold stays text here; whoever uses it turns it into a number.
             EXPECT_EQ(p.dataTestThreshold, "5");
             // The data test has identifier 19 and is evaluated after mode (7) and motor (15), so
             // its own settings replace "-M 1" and "--Motor 1".
             EXPECT_EQ(p.msrMode, tgx::EdmMcu::DualTrigAverage4Test);
             EXPECT_EQ(p.maxMeasurements, 10000);
             EXPECT_EQ(p.speed, 180u);
             EXPECT_FALSE(p.motorOn);
             EXPECT_TRUE(p.motorOff);
             EXPECT_TRUE(p.quiet);
         }},
        {"the last occurrence wins",
         {"-S", "30", "--Speed", "40"},
         [](const TestToolParams& p) { EXPECT_EQ(p.speed, 40u); }},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since the checks in the lambdas do not tell
        // which case ran.
        SCOPED_TRACE(c.name);
        c.check(evaluated(c.arguments));
    }
}
