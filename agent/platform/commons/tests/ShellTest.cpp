#include <arvolt/utils/Shell.h>

#include <gtest/gtest.h>

#include <string>

using arvolt::utils::callShell;

TEST(CallShell, ReturnsTheExitStatusAndAppendsBothStreams)
{
    struct Case
    {
        std::string command;
        int status;
        std::string output;
        std::string error;
    };
    Case const cases[] = {
        {"echo out; echo err >&2", 0, "out\n", "err\n"},
        {"exit 3", 3, "", ""},
        {"printf x; exit 255", 255, "x", ""},
        {"kill -TERM $$", 128 + 15, "", ""},
        {"cat", 0, "", ""}, // standard input is empty without extra
        {"no_such_command_anywhere", 127, "", "*"},
    };
    for (auto const& c : cases) {
        std::string output = "before:";
        std::string error = "before:";
        EXPECT_EQ(callShell(c.command, "", output, error), c.status) << c.command;
        EXPECT_EQ(output, "before:" + c.output) << c.command;
        if (c.error == "*") {
            EXPECT_GT(error.size(), std::string("before:").size()) << c.command;
        } else {
            EXPECT_EQ(error, "before:" + c.error) << c.command;
        }
    }
}

TEST(CallShell, ReadsMoreThanAPipeHoldsOnBothStreamsAtOnce)
{
    // 1 MiB on each stream, interleaved, far beyond a pipe's 64 KiB.
    std::string const command =
        "i=0; while [ $i -lt 256 ]; do "
        "head -c 4096 /dev/zero | tr '\\0' o; head -c 4096 /dev/zero | tr '\\0' e >&2; "
        "i=$((i+1)); done; exit 7";
    std::string output;
    std::string error;
    EXPECT_EQ(callShell(command, "", output, error), 7);
    EXPECT_EQ(output, std::string(1 << 20, 'o'));
    EXPECT_EQ(error, std::string(1 << 20, 'e'));
}

TEST(CallShell, WritesExtraToStandardInput)
{
    std::string const input(300000, 'i');
    std::string output;
    std::string error;
    EXPECT_EQ(callShell("cat; cat >&2 </dev/null", input, output, error), 0);
    EXPECT_EQ(output, input);
    EXPECT_EQ(error, "");

    // A command that never reads its input still finishes, and so do we.
    output.clear();
    EXPECT_EQ(callShell("echo done", input, output, error), 0);
    EXPECT_EQ(output, "done\n");
}
