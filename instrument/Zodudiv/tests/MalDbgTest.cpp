/*
 * Exercises the debug log manager, its name rules and its loggers by way of a capturing channel.
 * The tests that log reset the singleton manager, register a channel and loggers, feed in rule
 * lines or activation calls, and then read back thresholds, counts or the captured text. The
 * manager is shared by the whole process, so rules left over from one test would change the next
 * one. A registered channel still receives nothing until a rule line or setLoggerOutput selects an
 * output.
 */
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "CaptureChannel.h"
#include "Mal/Mal_Dbg/MAL_DBG_LogManager.h"
#include "testsupport/AssertRecorder.h"
#include "testsupport/RunningCommandTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace MAL::DBG;
using testsupport::AssertRecorder;
using zodudiv_test::CaptureChannel;

namespace {

// A manager reset at the start and before the channel goes, as the channels require.
struct Scope
{
    Scope() { LogManagerC::getInstance().resetManager(); }
    ~Scope() { LogManagerC::getInstance().resetManager(); }
};

// compare clips its range to the text, so a text shorter than the prefix gives false and does not
// throw.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST(MalDbg, RuleLines)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        // A lower number lets more through: 0 is ALL, 3 FINE, 4 INFO, 5 WARN, 6 ERROR, and 8 is
        // what a logger keeps when no rule has reached it.
        std::vector<int> thresholds; // SysComponent, SysTask, Sys, Other
        unsigned int rules;
    };
    // Sys* at FINE takes SysComponent and SysTask to 3 but leaves Sys at 8, as the star needs at
    // least one more character. Line order counts: after SysTask ALL, the rule Sys* WARN moves
    // SysComponent from 8 to 5 while SysTask keeps 0. A second exact rule for Other replaces the
    // first, so 0 becomes 6 and the rule count stays 1.
    const std::vector<Case> cases = {
        {"prefix pattern at FINE with task info", {"LOGT Sys* FINE HOST"}, {3, 3, 8, 8}, 1},
        {"no level means ALL", {"LOG SysComponent HOST"}, {0, 8, 8, 8}, 1},
        {"OFF as the first rule leaves no rule", {"LOG SysComponent OFF HOST"}, {8, 8, 8, 8}, 0},
        {"a prefix rule never raises a lower threshold",
         {"LOG SysTask ALL HOST", "LOG Sys* WARN HOST"},
         {5, 0, 8, 8},
         2},
        {"an exact rule may raise it", {"LOG Other ALL HOST", "LOG Other ERROR HOST\r\n"}, {8, 8, 8, 6}, 1},
        {"lower-case level and leading blanks", {"  \tLOG Sys info HOST"}, {8, 8, 4, 8}, 1},
        {"an unknown level word gives ALL", {"LOG Sys LOUD HOST"}, {8, 8, 0, 8}, 1},
        {"lines off the grammar are ignored",
         {"LOGX Sys HOST", "LOG", "LOG Sys", "LOG Sys   ", "LOG Sys FINE HOST extra", "log Sys HOST"},
         {8, 8, 8, 8},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh reset for each case, otherwise the rule counts would add up from case to case.
        Scope scope;
        CaptureChannel channel;
        // The loggers exist before the lines are read, so the thresholds show rules being applied
        // to loggers already registered.
        LoggerC sysComponent("SysComponent"), sysTask("SysTask"), sys("Sys"), other("Other");
        for (const std::string& line : c.lines) {
            LogManagerC::getInstance().interpretDbgLine(line.c_str());
        }
        const std::vector<int> thresholds = {sysComponent.getThreshold(), sysTask.getThreshold(),
                                             sys.getThreshold(), other.getThreshold()};
        EXPECT_EQ(thresholds, c.thresholds);
        EXPECT_EQ(LogManagerC::getInstance().getRuleCount(), c.rules);
    }
}

TEST(MalDbg, TaskInfoPrefixAndPlainPrefix)
{
    Scope scope;
    CaptureChannel channel;
    LoggerC logger("SysComponent");
    // The line does two jobs: it sets the threshold to ALL and, through HOST, selects the channel
    // that captures the text.
    LogManagerC::getInstance().interpretDbgLine("LOG SysComponent HOST");
    logger.logPrintf(4, "plain %d", 7);
    ASSERT_EQ(channel.lines().size(), 1u);
    const std::string line = channel.lines()[0];
    // The plain prefix takes 18 characters and the text 8: "plain 7" plus a newline that the
    // template did not contain.
    EXPECT_EQ(line.size(), 18u + 8u);
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(line.substr(18), "plain 7\n");

    LogManagerC::getInstance().interpretDbgLine("LOGT SysComponent HOST");
    testsupport::RunningCommandTask task("MalDbgTask");
    // Waiting for the job keeps the captured logger reference valid and makes sure the line is
    // there before it is counted.
    ASSERT_EQ(task.task().requestExecutionAndWait([&logger] { logger.logPrintf(6, "on a task\n"); }), RC_OK);
    ASSERT_EQ(channel.lines().size(), 2u);
    EXPECT_NE(channel.lines()[1].find("MalDbgTask"), std::string::npos);
    EXPECT_NE(channel.lines()[1].find("  -1 ERROR SysComponent on a task\n"), std::string::npos)
        << channel.lines()[1];
    // Task info is still on, but this thread is no task, so the plain prefix is used: 18
    // characters, 10 of text and the newline.
    logger.logPrintf(6, "off a task");
    EXPECT_EQ(channel.lines()[2].size(), 18u + 11u);
}

TEST(MalDbg, LimitsAndFixedTexts)
{
    Scope scope;
    AssertRecorder asserts;
    CaptureChannel channel;
    std::vector<std::unique_ptr<LoggerC>> loggers;
    // Static storage keeps the name pointers valid for longer than the loggers that were given
    // them.
    static char names[31][8];
    for (int i = 0; i < 31; ++i) {
        std::snprintf(names[i], sizeof names[i], "L%02d", i);
        loggers.push_back(std::make_unique<LoggerC>(names[i]));
    }
    // The 31st logger is refused with one assertion, and the 30 before it stay registered.
    EXPECT_EQ(LogManagerC::getInstance().getLoggerCount(), 30u);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].line, 116);
    EXPECT_EQ(asserts.entries()[0].file, "Zodudiv/Source/Mal/Mal_Dbg/MAL_DBG_LogManager");
    // 31 different names, R0 to R30, so no line replaces an earlier rule and the limit of 30 is
    // what stops the last one.
    for (int i = 0; i < 31; ++i) {
        LogManagerC::getInstance().interpretDbgLine(
            (std::string("LOG R") + std::to_string(i) + " FINE HOST").c_str());
    }
    EXPECT_EQ(LogManagerC::getInstance().getRuleCount(), 30u);
    EXPECT_STREQ(LogManagerC::getLevelAsString(LEVEL_FINE), "DEBUG");
    // The spelling is the text the code returns, so it has to match letter for letter.
    EXPECT_STREQ(LogManagerC::getLevelAsString(static_cast<ErrorLevelsT>(9)), "unkown");
    EXPECT_STREQ(LogManagerC::getLevelAsString(LEVEL_OFF), "OFF");

    LogManagerC::getInstance().activateAllLoggers(LEVEL_ALL, false);
    // As an argument the 2020 characters fit: 18 + 2020 + 1 = 2039. The same text as the template
    // is replaced as a whole by the fixed error line, which carries no prefix.
    const std::string huge(2020, 'x');
    loggers[0]->logPrintf(0, "%s", huge.c_str());
    loggers[0]->logPrintf(0, huge.c_str()); // a template longer than the line
    ASSERT_EQ(channel.lines().size(), 2u);
    EXPECT_EQ(channel.lines()[0].size(), 18u + 2020u + 1u);
    EXPECT_EQ(channel.lines()[1], "Fatal Error: Logger Internal Buffer overflow\n");
    // Too long an argument is cut, not replaced: 18 of prefix, 2028 of text and the newline make
    // 2047, so the line end survives.
    const std::string longer(3000, 'y');
    loggers[0]->logPrintf(0, "%s", longer.c_str());
    ASSERT_EQ(channel.lines().size(), 3u);
    EXPECT_EQ(channel.lines()[2].size(), 2047u);
    EXPECT_EQ(channel.lines()[2].back(), '\n');
    // Runs while the loggers and the channel still exist; the locals declared after scope are
    // destroyed before its destructor resets again.
    LogManagerC::getInstance().resetManager();
}

TEST(MalDbg, NothingIsWrittenWhileNoChannelIsSelected)
{
    Scope scope;
    LoggerC logger("Quiet");
    // The logger is open at every level, so the missing output is the sole reason why nothing is
    // written.
    logger.activate(LEVEL_ALL);
    logger.logPrintf(7, "nowhere");
    CaptureChannel channel;
    logger.logPrintf(7, "registered, not selected");
    EXPECT_TRUE(channel.lines().empty());
    LogManagerC::getInstance().setLoggerOutput(LOG_CHANNEL_OTHER); // falls back to the host channel
    logger.logPrintf(7, "now");
    ASSERT_EQ(channel.lines().size(), 1u);
    EXPECT_TRUE(startsWith(channel.lines()[0], "["));
    logger.deactivate();
    logger.logPrintf(7, "off");
    EXPECT_EQ(channel.lines().size(), 1u);
}

TEST(MalDbgRule, Matching)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"Ab*", "Abc", true}, {"Ab*", "Ab", false}, {"Ab", "Ab", true},
        {"Ab", "Abc", false}, {"*", "x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoggingRuleC(c.pattern, LEVEL_ALL, false).isMatching(c.name), c.match)
            << c.pattern << " " << c.name;
    }
    EXPECT_TRUE(LoggingRuleC("Sys*", LEVEL_ALL, false).isMatching(LoggingRuleC("SysTask", LEVEL_OFF, false)));
    EXPECT_TRUE(LoggingRuleC("SysTask", LEVEL_OFF, false).isMatching(LoggingRuleC("Sys*", LEVEL_ALL, false)));
    // Names are cut to 29 characters. The temporary rule lives until the end of the expression, so
    // the string is copied from it in time.
    const std::string longName(40, 'n');
    EXPECT_EQ(std::string(LoggingRuleC(longName.c_str(), LEVEL_ALL, false).getName()).size(), 29u);
    // The second argument is the length of the word: "finest" with 6 is told apart from "FINE"
    // with 4, and a length of 0 gives ALL whatever the text says.
    EXPECT_EQ(LogManagerC::interpretErrorLevel("finest", 6), LEVEL_FINEST);
    EXPECT_EQ(LogManagerC::interpretErrorLevel("FINE", 4), LEVEL_FINE);
    EXPECT_EQ(LogManagerC::interpretErrorLevel("WARN", 0), LEVEL_ALL);
    // The start of the word decides, so HOSTX still counts as HOST.
    EXPECT_EQ(LogManagerC::interpretChannel("HOSTX"), LOG_CHANNEL_HOST);
    EXPECT_EQ(LogManagerC::interpretChannel("FILE"), LOG_CHANNEL_OTHER);
}
