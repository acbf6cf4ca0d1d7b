#include "RangeProbeOptions.h"

#include "tavdevsim/Scenario.h"
#include "tavdevsim/SimBoard.h"
#include "testsupport/ProgramRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

int rangeprobeMain(int argc, char** argv);

namespace {

using testing::EndsWith;
using testing::HasSubstr;

// The simulated EDM unit of the whole test program.
struct Board : testing::Environment
{
    void SetUp() override
    {
        board = std::make_unique<tavdevsim::SimBoard>();
        tavdevsim::loadScenario(*board, RANGEPROBE_SCENARIO);
        scope = std::make_unique<tgx::devio::BackendScope>(*board);
    }
    void TearDown() override
    {
        scope.reset();
        board.reset();
    }
    std::unique_ptr<tavdevsim::SimBoard> board;
    std::unique_ptr<tgx::devio::BackendScope> scope;
};

[[maybe_unused]] Board* const g_board = static_cast<Board*>(testing::AddGlobalTestEnvironment(new Board));

testsupport::ProgramOutput rangeprobe(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "rangeprobe");
    return testsupport::runProgramMain(rangeprobeMain, std::move(arguments));
}

} // namespace

TEST(CommandLine, ExitCodesOfTheOptionChecks)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int code;
    };
    const Case cases[] = {
        {{"-S", "24"}, 2},
        {{"-S", "401"}, 2},
        {{"-S", "25", "--versions"}, 0},
        {{"-S", "400", "--versions"}, 0},
        {{"-A", "190", "--versions"}, 0},
        {{"-A", "190.5", "--versions"}, 2},
        {{"-A", "49.9", "--versions"}, 2},
        {{"-M", "4"}, 2},
        {{"-M", "0x31", "-T", "-D", "2", "-m", "16", "-q"}, 0},
        {{"--loop", "0"}, 2},
        {{"--DSV", "--versions"}, 2},
        {{"--versions", "--DSV"}, 2},
        {{"-N", "--zirk-test"}, 2},
        {{"-G=3"}, 2},
        {{"-V", "4"}, 2},
        {{"-D", "0"}, 2},
        {{"-x"}, 1},
        {{"-m"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto run = rangeprobe(c.arguments);
        EXPECT_EQ(run.code, c.code) << run.err;
        if (c.code == 1) {
            EXPECT_THAT(run.err, HasSubstr("Failed to parse command line!\n\n"));
        }
        if (c.code != 0) {
            EXPECT_THAT(run.out, HasSubstr("Usage: rangeprobe <options ... >\n"));
        }
    }
}

TEST(CommandLine, HelpListsTheExitCodesEndingWith112)
{
    const auto run = rangeprobe({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_THAT(run.out, HasSubstr("Usage: rangeprobe <options ... >\nOptions:\n"));
    EXPECT_THAT(run.out, HasSubstr("Exit codes are:\n  0: OK\n  1: general error (not specified)\n"));
    EXPECT_THAT(run.out, HasSubstr("threshold: allowed counter difference, default 2\n"));
    // The logger's records follow the list.
    const std::string list = run.out.substr(0, run.out.find("\n\n", run.out.find("Exit codes are:")) + 2);
    EXPECT_THAT(list, EndsWith("111: gain switch test failed (option '-G/--gain-test')\n"
                               "112: Nimbra test pattern test failed (option '--data-test')\n\n"));
    EXPECT_THAT(list, testing::Not(HasSubstr("113")));
    EXPECT_THAT(run.out, testing::Not(HasSubstr("--boot")));
}
