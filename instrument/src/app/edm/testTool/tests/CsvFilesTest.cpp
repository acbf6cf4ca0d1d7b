/*
 * Checks the routines that write CSV files under fixed "/tmp" paths, including how they treat a
 * path they must refuse. Each routine runs in a child process that sees the test's folder as
 * "/tmp", so the real one is not written to. The child leaves its return code and captured output
 * there as files, and the parent reads them back through result() and file(). A test therefore
 * goes through RUN_OR_SKIP first and looks at results only afterwards.
 */
#include "EdmUnit.h"
#include "PlainOutput.h"
#include "TestRoutines.h"

#include "tavdevsim/ZirkEncoderModel.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// What a routine answered and printed in the child.
struct RoutineRun
{
    // Stays -1 when the child left no code.
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the routine on a fresh simulated unit in a child whose "/tmp" is the test's folder; the child
// writes its answer and output into that folder, which the test then reads.
class CsvFiles : public testing::Test
{
protected:
    // Memory changed in the child does not reach the parent, so everything the test wants to know
    // has to go through files. The empty string returned at the end reports no failure; whether
    // the routine itself succeeded is judged later from code.txt.
    testsupport::ChildOutcome run(const std::function<int(EdmUnit&)>& routine)
    {
        const std::string tmp = m_dir.path().string();
        return testsupport::runInPrivateMountNamespace({{tmp, "/tmp"}}, [&]() -> std::string {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            int code = -1;
            {
                // The inner block ends the unit while both captures are still active, so that
                // output from its destruction is collected too.
                EdmUnit unit;
                code = routine(unit);
            }
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string out = testing::internal::GetCapturedStdout();
            testsupport::writeFile("/tmp/code.txt", std::to_string(code));
            testsupport::writeFile("/tmp/out.txt", withoutLogRecords(out));
            testsupport::writeFile("/tmp/err.txt", err);
            return std::string();
        });
    }
    RoutineRun result() const
    {
        const std::string code = testsupport::readFile(m_dir.file("code.txt"));
        // The check for an empty text is needed because std::stoi throws on one.
        return {code.empty() ? -1 : std::stoi(code), testsupport::readFile(m_dir.file("out.txt")),
                testsupport::readFile(m_dir.file("err.txt"))};
    }
    std::string file(const char* name) const { return testsupport::readFile(m_dir.file(name)); }

    // How each refused path is laid out before the routine runs.
    enum class Trap { SymbolicLink, ForeignOwner, SecondLink };
    // Lays the trap at the path the routine will open, next to a target that holds "keep". The
    // path itself must not exist yet: creating a link over an existing name throws. It returns
    // void because gtest's ASSERT macros require that of the function they stand in.
    void lay(Trap trap, const char* name)
    {
        const std::string path = m_dir.file(name);
        const std::string target = m_dir.file("target");
        testsupport::writeFile(target, "keep");
        switch (trap) {
        case Trap::SymbolicLink:
            std::filesystem::create_symlink(target, path);
            break;
        case Trap::ForeignOwner:
            testsupport::writeFile(path, "keep");
            // Giving a file to another user needs the right to do so, which normally means running
            // as root. The offset merely yields an id that differs from the current user's.
            ASSERT_EQ(::chown(path.c_str(), ::geteuid() + 4242, ::getegid()), 0);
            break;
        case Trap::SecondLink:
            std::filesystem::create_hard_link(target, path);
            break;
        }
    }

    TestToolParams dsvLoops(unsigned loops)
    {
        TestToolParams params;
        params.loopCount = loops;
        return params;
    }

    testsupport::TempDir m_dir;
};

// This is a macro and not a function because GTEST_SKIP and ASSERT_TRUE return from the function
// they stand in, which has to be the test body. Commas in the argument must be inside parentheses:
// one in a lambda's capture list, for instance, would split it into two macro arguments.
#define RUN_OR_SKIP(routine)                                                                                 \
    do {                                                                                                     \
        const auto outcome = run(routine);                                                                   \
        if (!outcome.ran) {                                                                                  \
            GTEST_SKIP() << outcome.skipReason;                                                              \
        }                                                                                                    \
        ASSERT_TRUE(outcome.exited&& outcome.exitCode == 0)                                                  \
            << outcome.failure << " signal " << outcome.signal;                                              \
    } while (false)

} // namespace

TEST_F(CsvFiles, DsvDumpOfThreeLoopsHasOneColumnPerDump)
{
    RUN_OR_SKIP([this](EdmUnit& unit) {
        // Changes the first value from the model's -8000 to -5, which shows that the dump reads
        // from the model and that its first line belongs to value 0.
        unit.mcuModel->setDsvValue(0, -5);
        return dumpDsv(unit.mcu, dsvLoops(3));
    });
    const RoutineRun r = result();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\nDSV values written to file '/tmp/dsv_dumps.csv'\n"));
    const std::string csv = file("dsv_dumps.csv");
    EXPECT_THAT(csv, StartsWith("-5;-5;-5;\n-7903;-7903;-7903;\n"));
    // One line per value, whatever the number of loops; a loop adds a column, not lines.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 164);
    struct stat info = {};
    ASSERT_EQ(::stat(m_dir.file("dsv_dumps.csv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(CsvFiles, AnOlderFileIsReplaced)
{
    // The old content is deliberately long: 164 lines would need about 61 characters each to cover
    // it, so writing over it without truncation would leave some x behind.
    testsupport::writeFile(m_dir.file("dsv_dumps.csv"), std::string(10000, 'x'));
    RUN_OR_SKIP([this](EdmUnit& unit) { return dumpDsv(unit.mcu, dsvLoops(2)); });
    EXPECT_EQ(result().code, 0);
    EXPECT_THAT(file("dsv_dumps.csv"), StartsWith("-8000;-8000;\n"));
    EXPECT_EQ(file("dsv_dumps.csv").find('x'), std::string::npos);
}

TEST_F(CsvFiles, NoiseAnalysisHasALineOfFourLevelsPerNimbra)
{
    RUN_OR_SKIP([](EdmUnit& unit) { return doNoiseAnalysisTest(unit.edm, unit.mcu, 110.0f); });
    const RoutineRun r = result();
    EXPECT_EQ(r.code, 0) << r.err;
    // The model's dumps are all alike: no noise at any gain stage.
    EXPECT_EQ(file("noise_analysis.csv"), "0.0;0.0;0.0;0.0;\n0.0;0.0;0.0;0.0;\n");
    EXPECT_THAT(r.out, HasSubstr("Sampling DSVs for gain=4 of Nimbra 2...\n"));
    EXPECT_THAT(r.out, HasSubstr("Noise levels Nimbra 1: g1=0.0, g2=0.0, g3=0.0, g4=0.0\n"));
    EXPECT_THAT(r.out, HasSubstr("Noise analysis results written to file '/tmp/noise_analysis.csv'\n"));
}

TEST_F(CsvFiles, FastAngleTestOnTheBoardFails)
{
    RUN_OR_SKIP([](EdmUnit& unit) {
        auto encoder = tavdevsim::ZirkEncoderModel::addTo(unit.board);
        // The FIFO model repeats one entry per block: equal angles and time stamps. Blocks enough for
        // every speed, so that no collection waits out its time without data.
        for (std::uint32_t i = 1; i <= 20000; ++i) {
            // The first argument is the time stamp, the second the angle. Block 1 gives 0x1000 and
            // 0x100000, which the CSV shows as 00001000 in hex and 1048576 in decimal. The angle
            // wraps to 0 at block 4096, as 4096 * 0x100000 is 2^32; the unsigned type makes that
            // well defined.
            encoder->queueBlock(0x1000 * i, 0x100000 * i);
        }
        VirtualTime time;
        return doFastAngleZirkTest(unit.logger, unit.axis);
    });
    const RoutineRun r = result();
    // The failing code comes from the repeated entries, not from the file: the CSV is still
    // written in full, with a section for each of the five speeds.
    EXPECT_EQ(r.code, 113) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Testing ZIRK at 10Hz for 10 seconds...\n"));
    EXPECT_THAT(r.out, HasSubstr("Testing ZIRK at 50Hz for 10 seconds...\n"));
    EXPECT_THAT(r.out, HasSubstr("\nZIRK values written to file '/tmp/zirk.csv'\n"));
    EXPECT_THAT(r.err, HasSubstr("ZIRK test FAILED! :(\n"));
    const std::string csv = file("zirk.csv");
    EXPECT_THAT(csv, StartsWith("\nTest @10Hz\ntime stamp; angle value\n00001000;    1048576\n"));
    for (const char* speed : {"\nTest @20Hz\n", "\nTest @30Hz\n", "\nTest @40Hz\n", "\nTest @50Hz\n"}) {
        EXPECT_THAT(csv, HasSubstr(std::string(speed) + "time stamp; angle value\n"));
    }
}

TEST_F(CsvFiles, ARefusedPathLeavesItsTargetUntouched)
{
    struct Case
    {
        const char* name;
        Trap trap;
    };
    const Case traps[] = {{"a symbolic link", Trap::SymbolicLink},
                          {"a file of another user", Trap::ForeignOwner},
                          {"a second link of a file", Trap::SecondLink}};
    struct Routine
    {
        const char* file;
        std::function<int(EdmUnit&)> call;
        const char* text;
        int code;
    };
    const Routine routines[] = {
        {"dsv_dumps.csv", [this](EdmUnit& u) { return dumpDsv(u.mcu, dsvLoops(2)); },
         "Failed to open CSV file!\n", 1},
        {"noise_analysis.csv", [](EdmUnit& u) { return doNoiseAnalysisTest(u.edm, u.mcu, 110.0f); },
         "Failed to open CSV file!\n", 1},
        {"zirk.csv", [](EdmUnit& u) { return doFastAngleZirkTest(u.logger, u.axis); },
         "Failed to open CSV file! (/tmp/zirk.csv)\n", 1},
    };
    for (const Case& trap : traps) {
        for (const Routine& routine : routines) {
            SCOPED_TRACE(std::string(trap.name) + " at " + routine.file);
            // Clears what the previous trap left under this name. Without it the link calls would
            // throw, and the plain write for the foreign owner would follow an old symbolic link
            // into the target.
            std::filesystem::remove(m_dir.file(routine.file));
            lay(trap.trap, routine.file);
            // A skip here ends the whole test, not just this round of the nine combinations.
            RUN_OR_SKIP(routine.call);
            const RoutineRun r = result();
            EXPECT_EQ(r.code, routine.code);
            EXPECT_THAT(r.err, HasSubstr(routine.text));
            // Writing through either kind of link would have changed this text.
            EXPECT_EQ(file("target"), "keep");
        }
    }
}
