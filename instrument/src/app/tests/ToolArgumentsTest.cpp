#include "tavdevsim/SimBoard.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/RedisServer.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

int dirlistMain(int argc, char** argv);
int i2cprodMain(int argc, char** argv);
int cfgportMain(int argc, char** argv);
int keywatchMain(int argc, char** argv);

namespace {

struct Case
{
    int (*entry)(int, char**);
    std::vector<std::string> arguments;
    // What standard error must hold.
    std::string text;
};

std::string describe(const Case& c)
{
    std::string line;
    for (const std::string& argument : c.arguments) {
        line += (line.empty() ? "" : " ") + argument;
    }
    return line;
}

// A value that does not parse is refused with its reason before the tool does anything: nothing reaches a
// bus or the output, and the exit code is the one for bad arguments (1 in all four tools).
TEST(ToolArguments, AValueThatDoesNotParseIsRefusedWithItsReason)
{
    const std::vector<Case> tools = {
        {i2cprodMain, {"i2cprod", "-c", "abc"}, "ERROR: -c: 'abc' is not a number\n"},
        {i2cprodMain, {"i2cprod", "-a", "0x"}, "ERROR: -a: '0x' is not a number\n"},
        {i2cprodMain, {"i2cprod", "-b", " 1"}, "ERROR: -b: ' 1' is not a number\n"},
        {i2cprodMain, {"i2cprod", "-c", "0x2105", "1", "zz"}, "ERROR: payload byte: 'zz' is not a number\n"},
        {i2cprodMain, {"i2cprod", "-c", "0x100000000"}, "ERROR: -c: '0x100000000' is not a number\n"},
        {cfgportMain, {"cfgport", "-c", "abc"}, "ERROR: -c: 'abc' is not a number\n"},
        {cfgportMain, {"cfgport", "-c", "1x"}, "ERROR: -c: '1x' is not a number\n"},
        {cfgportMain, {"cfgport", "-a", "-1"}, "ERROR: -a: '-1' is not a number\n"},
        {keywatchMain, {"keywatch", "-T", "abc"}, "keywatch: -T: 'abc' is not a decimal number\n"},
        {keywatchMain,
         {"keywatch", "-T", "99999999999"},
         "keywatch: -T: '99999999999' is not a decimal number\n"},
        {keywatchMain, {"keywatch", "-t", "0x1"}, "keywatch: -t: '0x1' is not a decimal number\n"},
        {keywatchMain, {"keywatch", "-c", ""}, "keywatch: -c: '' is not a decimal number\n"},
    };
    for (const Case& c : tools) {
        SCOPED_TRACE(describe(c));
        tavdevsim::SimBoard board;
        tgx::devio::BackendScope scope(board);
        const auto run = testsupport::runProgramMain(c.entry, c.arguments);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err.substr(0, c.text.size()), c.text) << run.err;
        // The usage may follow on standard output; no time-out line, no reply, no command.
        EXPECT_EQ(run.out.find("-\t-\t-"), std::string::npos) << run.out;
        EXPECT_TRUE(board.transactions().empty());
    }

    // dirlist reads its arguments once the card is open: a card and a Redis server of its own.
    const std::vector<Case> listings = {
        {dirlistMain, {"dirlist", "abc"}, "'abc' is not a sequence number"},
        {dirlistMain, {"dirlist", "-1"}, "'-1' is not a sequence number"},
        {dirlistMain, {"dirlist", "18446744073709551616"}, "'18446744073709551616' is not a sequence number"},
        {dirlistMain, {"dirlist", "7x"}, "'7x' is not a sequence number"},
    };
    testsupport::TempDir card;
    auto outcome = testsupport::runInPrivateMountAndNetworkNamespace(
        {{card.path().string(), "/sdcard"}}, [&listings]() -> std::string {
            testsupport::RedisServer redis(testsupport::RedisServer::FixedPort{6379});
            for (const Case& c : listings) {
                const auto run = testsupport::runProgramMain(c.entry, c.arguments);
                if (run.code != 1 || run.out != "" || run.err.find(c.text) == std::string::npos ||
                    run.err.find("stoull") != std::string::npos)
                    return describe(c) + ": " + std::to_string(run.code) + " [" + run.out + "] [" + run.err +
                           "]";
            }
            return std::string();
        });
    if (!outcome.ran)
        GTEST_SKIP() << outcome.skipReason;
    EXPECT_EQ(outcome.failure, "");
}

} // namespace
