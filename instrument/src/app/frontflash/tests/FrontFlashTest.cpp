/*
 * Runs the frontflash entry point against a simulated board and compares exit code, output and the
 * commands the microcontroller model received. Most cases call the entry in the test process
 * through the fixture; the firmware cases use a child process, and the last test starts the built
 * program. Expected texts are written out in full, so a change to the usage or exit code list in
 * the program has to be repeated here. The recorded commands show how far a run got: an empty list
 * means it ended before the driver existed.
 */
#include "tavdevsim/EdmMcuModel.h"
#include "tavdevsim/SimBoard.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/ProgramRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

// Declared by hand, so the parameters must match the definition; a change there shows up as a link
// error here.
int frontflashMain(int argc, char** argv);

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// The program name appears without its directory, although the fixture passes
// "/usr/bin/frontflash": this also covers the cutting of the path.
const char* const c_usage =
    "Usage: frontflash <options ... >\n"
    "Options:  --firmware             -- Load firmware to Nimbras (optional, takes some seconds)\n"
    "                                        Please note that all other options will be ignored.\n"
    "          --versions             -- Print versions of Kinetis and Nimbras\n"
    "                                        Please note that all other options will be ignored.\n"
    "          -?/-h/--help           -- Print this usage info\n\n";
// The numbers are padded to three places, as the program's "%3d" prints them.
const char* const c_exitCodes = "Exit codes are:\n"
                                "  0: OK\n"
                                "  1: general error (not specified)\n"
                                "  2: invalid argument to parameter\n"
                                "100: edm - communication to Kinetis failed\n"
                                "106: edm - general error (not specified)\n"
                                "109: edm - unkonwn error code (shouldn't happen)\n"
                                "\n";
const char* const c_versions =
    "Version Kinetis : K1.2.3\nVersion Nimbra 1: N1-4.5\nVersion Nimbra 2: N2-4.6\n";

// The simulated board with the EDM microcontroller model on bus 0 at 0x20.
struct EdmModelBoard
{
    // The body runs after the members below are initialised, so board and model both exist here.
    // The scope is declared after the board it refers to and therefore ends before the board is
    // destroyed.
    EdmModelBoard() { board.addI2cSlave(0, 0x20, model); }
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    std::shared_ptr<tavdevsim::EdmMcuModel> model = std::make_shared<tavdevsim::EdmMcuModel>();
};

class FrontFlash : public testing::Test
{
protected:
    testsupport::ProgramOutput run(std::vector<std::string> options)
    {
        // The options are taken by value, so adding the program path as the first argument leaves
        // the caller's list as it was.
        options.insert(options.begin(), "/usr/bin/frontflash");
        return testsupport::runProgramMain(frontflashMain, options);
    }
    EdmModelBoard edm;
};

TEST_F(FrontFlash, OptionsAloneDecideWithoutTheSepLink)
{
    struct Case
    {
        std::vector<std::string> options;
        int code;
        std::string out;
        std::string err;
    };
    // The rows fix which check wins. Help beats an action ("--versions", "-h" gives 0), two
    // actions give 2, and a parse error beats both: "--help=1" never counts as help and ends with
    // 1. "--boot=x" shows that the alias takes an argument and still conflicts with "--versions".
    const std::vector<Case> cases = {
        {{"--help"}, 0, std::string(c_usage) + c_exitCodes, ""},
        {{"-?"}, 0, std::string(c_usage) + c_exitCodes, ""},
        {{"--versions", "-h"}, 0, std::string(c_usage) + c_exitCodes, ""},
        {{"--firmware", "--versions"}, 2, c_usage, ""},
        {{"--boot=x", "--versions"}, 2, c_usage, ""},
        {{"--bogus"}, 1, c_usage, "Invalid argument: --bogus\nFailed to parse command line!\n\n"},
        {{"--help=1", "--versions"},
         1,
         c_usage,
         "Option doesn't take an argument, but a combined argument was supplied: --help\n"
         "Failed to parse command line!\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        auto output = run(c.options);
        EXPECT_EQ(output.code, c.code);
        EXPECT_EQ(output.out, c.out);
        EXPECT_EQ(output.err, c.err);
    }
    // Even a run without an action would leave the driver's switch-off command here, so an empty
    // list proves that no row got as far as building the driver.
    EXPECT_TRUE(edm.model->commands().empty());
}

TEST_F(FrontFlash, VersionsPrintTheThreeVersionLines)
{
    // The word "stray" is not an option; it must neither fail the parse nor keep the versions from
    // being printed.
    auto output = run({"--versions", "stray"});
    EXPECT_EQ(output.code, 0) << output.err;
    EXPECT_THAT(output.out, HasSubstr(c_versions));
}

// The only command is the driver's own on destruction: the front ends switched off.
TEST_F(FrontFlash, NoActionSetsUpTheLinkAndAsksNothing)
{
    auto output = run({});
    EXPECT_EQ(output.code, 0) << output.err;
    // The whole list is compared, so any additional command sent during set-up would fail the
    // test.
    EXPECT_EQ(edm.model->commandIds(), (std::vector<unsigned short>{2120}));
}

TEST_F(FrontFlash, MicrocontrollerFailureEndsWithOneHundred)
{
    // The model stops answering before the run starts. The failure must come out as code 100, the
    // listed code for failed communication, with a message on the error stream and no Kinetis
    // version line.
    edm.model->silence(true);
    auto output = run({"--versions"});
    EXPECT_EQ(output.code, 100);
    EXPECT_THAT(output.err, StartsWith("Failed to "));
    EXPECT_THAT(output.out, Not(HasSubstr("Version Kinetis")));
}

// The firmware is loaded once per process: each run gets a process of its own.
TEST(FrontFlashFirmware, FirmwareAndBootLoadTheFrontEndsThenPrintTheVersions)
{
    for (const char* option : {"--firmware", "--boot"}) {
        SCOPED_TRACE(option);
        // The board is built inside the child, so its command list is filled where it is read.
        // Failures travel back as text, because a gtest expectation that failed in the child would
        // not be counted in the parent.
        auto outcome = testsupport::runInChild([option]() -> std::string {
            EdmModelBoard edm;
            auto output = testsupport::runProgramMain(frontflashMain, {"frontflash", option});
            if (output.code != 0)
                return "exit code " + std::to_string(output.code) + ": " + output.err;
            // The texts are searched one by one, so this proves that they are there but not their
            // order.
            for (const char* line : {"Loading firmware to Nimbras...\n", "Done.\n", c_versions}) {
                if (output.out.find(line) == std::string::npos)
                    return "missing " + std::string(line) + " in " + output.out;
            }
            auto ids = edm.model->commandIds();
            // Other commands surround the download, hence the search for 2141 instead of a
            // comparison of the whole list.
            if (std::find(ids.begin(), ids.end(), 2141) == ids.end())
                return "no firmware download command";
            return std::string();
        });
        // A child that could not run fails this test; it is not skipped.
        ASSERT_TRUE(outcome.ran) << outcome.skipReason;
        EXPECT_EQ(outcome.failure, "");
    }
}

// FRONTFLASH_DEVSIM is a string literal joined with the option at compile time. The program runs
// in its own process, so the model it talks to is its own and must report the same versions as the
// one used above.
TEST(FrontFlashDevsim, ChildProgramPrintsTheModelsVersions)
{
    auto output = testsupport::runCommand(FRONTFLASH_DEVSIM " --versions");
    EXPECT_EQ(output.code, 0) << output.err;
    EXPECT_THAT(output.out, HasSubstr(c_versions));
}

} // namespace
