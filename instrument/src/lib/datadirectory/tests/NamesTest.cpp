/*
 * Checks how sequence names are counted up and down and how storage is emptied or formatted. The
 * name tests take one constructor through a series of calls, because its prefix and number change
 * together and a result depends on the calls before it. The path tests run on temporary
 * directories, while the card test puts a recording script in place of the system's inside a child
 * process and judges it by the text the child returns.
 */
#include "datadirectory/Formatter.h"
#include "datadirectory/SequenceNameConstructor.h"
#include "tavrinolog/TavrinoLogger.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

using testsupport::thrownText;
using tgx::SequenceNameConstructor;

namespace {

// Each call yields the current name and then advances, so dropping the result skips that many
// names.
std::vector<std::string> names(SequenceNameConstructor& constructor, int count)
{
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) {
        result.push_back(constructor.getSequenceNameAndIncrement());
    }
    return result;
}

// Leading zeros belong to the prefix, and one is given up when the number gains a digit. Scan007
// skipped 92 times stands at 99 and prints Scan099, then Scan100; at 999 no zeros are left and the
// next name grows to Scan1000. A template without digits starts at 1, while Setup0 starts at 0.
TEST(SequenceNames, TemplatesKeepTheirWidthWhileTheyHaveZerosToGive)
{
    struct Case
    {
        std::string templateName;
        int skip;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"Setup", 0, {"Setup1", "Setup2", "Setup3"}},
        {"Scan007", 0, {"Scan007", "Scan008", "Scan009", "Scan010"}},
        {"Scan007", 92, {"Scan099", "Scan100"}},
        {"Scan007", 992, {"Scan999", "Scan1000"}},
        {"Test00", 9, {"Test09", "Test10"}},
        {"Room10", 0, {"Room10", "Room11"}},
        {"X9", 0, {"X9", "X10"}},
        {"", 0, {"1", "2", "3"}},
        {"Setup0", 0, {"Setup0", "Setup1"}},
        {"123", 0, {"123", "124"}},
    };
    for (const Case& c : cases) {
        SequenceNameConstructor constructor(c.templateName);
        names(constructor, c.skip);
        EXPECT_EQ(c.expected, names(constructor, static_cast<int>(c.expected.size()))) << c.templateName;
    }
    SequenceNameConstructor numbered(std::uint64_t(41));
    EXPECT_EQ("41", numbered.getSequenceName());
}

TEST(SequenceNames, LastNameAndStepsBack)
{
    SequenceNameConstructor setup("Setup");
    EXPECT_EQ("", setup.getLastSequenceName());
    names(setup, 3);
    EXPECT_EQ("Setup3", setup.getLastSequenceName());

    SequenceNameConstructor scan("Scan007");
    // 007 splits into two zeros, kept with the prefix, and the number 7. After three names the
    // number is 10 and one zero is gone, yet the last name is still given at its old width, as
    // Scan009.
    EXPECT_EQ("Scan00", scan.getTemplateName());
    names(scan, 3);
    EXPECT_EQ("Scan0", scan.getTemplateName());
    EXPECT_EQ("Scan009", scan.getLastSequenceName());
    // Going from 10 back to 9 loses a digit, so the zero returns to the prefix.
    scan.decrementSequence();
    EXPECT_EQ("Scan00", scan.getTemplateName());
    EXPECT_EQ("Scan009", scan.getSequenceName());

    SequenceNameConstructor fresh("Room10");
    EXPECT_EQ(
        "Failed assertion 'm_incrementer > m_startIncrementer' You must not decrement below the start of the "
        "sequence @[src/lib/datadirectory/SequenceNameConstructor:114]",
        thrownText<std::logic_error>([&] { fresh.decrementSequence(); }));
    // The number is above the 64-bit limit of 18446744073709551615. The new prefix is already in
    // place when the conversion throws, while the number stays 10, hence the name Big10.
    EXPECT_EQ("stoull",
              thrownText<std::out_of_range>([&] { fresh.setSequenceName("Big99999999999999999999"); }));
    EXPECT_EQ("Big", fresh.getTemplateName());
    EXPECT_EQ("Big10", fresh.getSequenceName());
}

class Formatting : public testing::Test
{
protected:
    tgx::TavrinoLogger logger{"formattest"};
};

TEST_F(Formatting, FormatPathLeavesAnEmptyDirectory)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("card");
    std::filesystem::create_directories(path + "/sub");
    testsupport::writeFile(path + "/file", "x");
    tgx::formatter::formatPath(logger, path);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path));
    EXPECT_EQ(
        "Failed assertion 'fs::exists(path)' Given path " + dir.file("none") +
            " does not exist @[src/lib/datadirectory/Formatter:80]",
        thrownText<std::invalid_argument>([&] { tgx::formatter::formatPath(logger, dir.file("none")); }));
}

TEST_F(Formatting, FormatPathRefusesALinkAndRemovesNothing)
{
    // The link points at a directory with a file in it, so formatting through the link would show
    // as a lost file.
    testsupport::TempDir dir;
    const std::string target = dir.file("target");
    std::filesystem::create_directories(target);
    testsupport::writeFile(target + "/keep", "x");
    const std::string link = dir.file("link");
    std::filesystem::create_directory_symlink(target, link);
    EXPECT_NE(std::string::npos, thrownText<std::invalid_argument>([&] {
                                     tgx::formatter::formatPath(logger, link);
                                 }).find("Data directory path is a symbolic link or has a foreign owner"));
    EXPECT_EQ("x", testsupport::readFile(target + "/keep"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// The SD-card script is a recording script of the test's own, bound over the script's folder. No
// fixture logger: the forked child starts its own logger's threads, which a child of a process with
// threads may not.
TEST(FormattingInAChild, FormatSdCardRunsTheScriptAndReadsItsExitCode)
{
    testsupport::TempDir dir;
    const std::string sbin = dir.file("sbin");
    std::filesystem::create_directories(sbin);
    const std::string script = sbin + "/partition-and-format-sd-card-to-tavlog.sh";
    const std::string record = dir.file("ran");
    // The script appends its argument count to one file and exits with the number found in
    // another, so the child can choose the exit code before each run.
    testsupport::writeFile(script, "#!/bin/sh\necho \"$#\" >> " + record + "\nexit $(cat " +
                                       dir.file("code") + ")\n");
    ::chmod(script.c_str(), 0755);
    // Test assertions in the child would not reach the parent's results, so the lambda returns an
    // empty text for success and a description for failure.
    const testsupport::ChildOutcome outcome =
        testsupport::runInPrivateMountNamespace({{sbin, "/usr/sbin"}}, [&dir] {
            tgx::TavrinoLogger quiet("formattest");
            testsupport::writeFile(dir.file("code"), "0");
            try {
                tgx::formatter::formatSdCard(quiet);
            } catch (const std::exception& error) {
                return std::string("exit 0 failed: ") + error.what();
            }
            testsupport::writeFile(dir.file("code"), "3");
            const std::string text =
                thrownText<std::runtime_error>([&] { tgx::formatter::formatSdCard(quiet); });
            if (text !=
                "Failed assertion 'WEXITSTATUS(ret) == 0' SdCardFormatter: formatting script exited with "
                "exit code 3 @[src/lib/datadirectory/Formatter:64]") {
                return "exit 3: " + text;
            }
            return std::string();
        });
    if (!outcome.ran) {
        GTEST_SKIP() << outcome.skipReason;
    }
    EXPECT_EQ("", outcome.failure);
    // Run twice, without arguments each time.
    EXPECT_EQ("0\n0\n", testsupport::readFile(record));
}

} // namespace
