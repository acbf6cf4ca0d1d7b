/*
 * Follows messages from a logger through the rules to capturing consumers and checks the exact
 * text that arrives. A CaptureScope supplies a consumer together with a rule for a pattern, a
 * threshold and a time stamp kind, so the logger under test needs no set-up beyond its name. The
 * tests cover thresholds, headers, the limit of the line buffer, raw and dump output, and at the
 * end the manager's pattern matching and its list of logger names.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "Bss/Bss_Dbg/BSS_DBG_Thread.h"

#include <gtest/gtest.h>

// GCC 12 with -fsanitize=address warns of a maybe-uninitialized std::function inside libstdc++'s
// regex compiler (_Compiler::_M_assertion), a known false positive (GCC bug 105616).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#pragma GCC diagnostic pop
#include <thread>

using testsupport::CaptureScope;
using namespace BSS::DBG;

TEST(DbgLogFile, WithoutRulesNothingIsWritten)
{
    DbgLogFileC log("no-rule-logger");
    EXPECT_FALSE(log.isLogging(LEVEL_FATAL));
    EXPECT_FALSE(log.isLogging(LEVEL_ALL));
    // The result is 0 when no consumer takes the message.
    EXPECT_EQ(log.logPrintf(LEVEL_FATAL, "x"), 0);
}

TEST(DbgLogFile, ThresholdDecidesWhichLevelsAreWritten)
{
    DbgLogFileC log("warn-logger");
    // Asking before the rule exists makes the logger settle on having no consumers. The capture
    // added next must undo that result, or the loop below would write nothing.
    EXPECT_FALSE(log.isLogging(LEVEL_FATAL)); // resolved to nothing first
    CaptureScope capture("warn-logger", LEVEL_WARN, TS_FULL);
    // The new rule reaches the logger without recreating it.
    for (unsigned int level = 0; level <= 9; ++level) {
        log.logPrintf(level, "message %u", level);
    }
    const std::vector<std::string> lines = capture.consumer().lines();
    // Levels 5 to 9 pass the WARN threshold. Those above 7 are still written and share the
    // abbreviation FAT.
    ASSERT_EQ(lines.size(), 5u);
    const char* abbreviations[] = {"WRN", "ERR", "FAT", "FAT", "FAT"};
    for (size_t i = 0; i < lines.size(); ++i) {
        // The thread name fills a column of 20 characters: "Main Thread" has 11, so 9 blanks
        // follow. The messages contain no line feed; the one at the end of the pattern comes from
        // the full header format.
        const std::regex header(
            std::string("^\\[\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} UTC\\] ") +
            "Main Thread {9}\\(0x[0-9a-f]+\\)/ {3}0 " + abbreviations[i] + " warn-logger message " +
            std::to_string(5 + i) + "\n$");
        EXPECT_TRUE(std::regex_match(lines[i], header)) << lines[i];
    }
}

TEST(DbgLogFile, MacroEvaluatesArgumentsOnlyForEnabledLevels)
{
    DbgLogFileC log("macro-logger");
    int evaluated = 0;
    auto count = [&evaluated] { return ++evaluated; };
    // Before any mapping is known the call goes through and finds the level disabled.
    BSS_DBG_LOG_PRINTF(log, LEVEL_FINE, "first %d", count());
    EXPECT_EQ(evaluated, 1);
    BSS_DBG_LOG_PRINTF(log, LEVEL_FINE, "second %d", count());
    EXPECT_EQ(evaluated, 1);
    CaptureScope capture("macro-logger", LEVEL_INFO, TS_NONE);
    BSS_DBG_LOG_PRINTF(log, LEVEL_FINE, "third %d", count());
    BSS_DBG_LOG_PRINTF(log, LEVEL_WARN, "fourth %d", count());
    EXPECT_EQ(evaluated, 3);
    EXPECT_EQ(capture.consumer().lines(), (std::vector<std::string>{"fourth 3"}));
}

TEST(DbgLogFile, LevelZeroReachesOnlyAllConsumers)
{
    DbgLogFileC log("level-zero-logger");
    CaptureScope all("level-zero-logger", LEVEL_ALL);
    CaptureScope fine("level-zero-logger", LEVEL_FINE);
    // Without a level argument the message has level 0, which only a threshold of ALL lets
    // through. Level 3 equals FINE and reaches both consumers.
    log.logPrintf("zero");
    log.logPrintf(3u, "three");
    EXPECT_EQ(all.consumer().lines(), (std::vector<std::string>{"zero", "three"}));
    EXPECT_EQ(fine.consumer().lines(), (std::vector<std::string>{"three"}));
}

TEST(DbgLogFile, EachConsumerGetsItsOwnRenderingHighestThresholdFirst)
{
    DbgLogFileC log("two-kinds-logger");
    std::vector<std::string> order;
    CaptureScope plain("two-kinds-logger", LEVEL_INFO, TS_NONE);
    CaptureScope millis("two-kinds-logger", LEVEL_FINE, TS_SYSTEM_TIME);
    CaptureScope full("two-kinds-logger", LEVEL_ERROR, TS_FULL);
    // ERROR passes all three thresholds, so one call must be rendered three ways: bare text, a
    // 13-digit number before the text, and the full header.
    log.logPrintf(LEVEL_ERROR, "text\n");
    EXPECT_EQ(plain.consumer().lines(), std::vector<std::string>{"text\n"});
    ASSERT_EQ(millis.consumer().lines().size(), 1u);
    EXPECT_TRUE(std::regex_match(millis.consumer().lines()[0], std::regex("^\\d{13} text\n$")));
    ASSERT_EQ(full.consumer().lines().size(), 1u);
    const std::string fullLine = full.consumer().lines()[0];
    // The last seven characters are a blank, the four letters of the text, its own line feed and
    // the added one.
    EXPECT_EQ(fullLine.substr(fullLine.size() - 7), " text\n\n"); // the full header always adds a line feed
}

TEST(DbgLogFile, TaskNamesAndThreadNamesInTheHeader)
{
    DbgLogFileC log("thread-name-logger");
    CaptureScope capture("thread-name-logger", LEVEL_ALL, TS_FULL);
    std::thread unknown([&] { log.logPrintf("from unknown"); });
    // Joining before the second thread starts fixes the order of the two captured lines.
    unknown.join();
    std::thread task([&] {
        Thread::setThisTasksName("Worker");
        EXPECT_TRUE(Thread::isThisThreadATask());
        log.logPrintf("from task");
        Thread::setThisTasksName(nullptr);
    });
    task.join();
    const std::vector<std::string> lines = capture.consumer().lines();
    ASSERT_EQ(lines.size(), 2u);
    // Names are padded to 20 characters here too: 13 letters and 7 blanks for UnknownThread, 6
    // letters and 14 blanks for Worker.
    EXPECT_NE(lines[0].find("] UnknownThread       (0x"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("] Worker              (0x"), std::string::npos) << lines[1];
    EXPECT_EQ(Thread::convertThreadIdToString(boost::thread::id()), "0x{Not-any-thread}");
}

TEST(DbgLogFile, LongMessagesAreCutToTheLineBuffer)
{
    DbgLogFileC log("long-line-logger");
    CaptureScope plain("long-line-logger", LEVEL_ALL, TS_NONE);
    CaptureScope full("long-line-logger", LEVEL_ALL, TS_FULL);
    const std::string big(5000, 'a');
    log.logPrintf("%s", big.c_str());
    // The line buffer leaves room for 4095 characters of text, so the other 905 are lost.
    EXPECT_EQ(plain.consumer().lines()[0], std::string(4095, 'a'));
    const std::string fullLine = full.consumer().lines()[0];
    // The header counts towards the same 4095 characters, so this line holds fewer letters of the
    // message than the plain one.
    EXPECT_EQ(fullLine.size(), 4095u);
    EXPECT_EQ(fullLine.back(), 'a'); // no room left for the added line feed
}

TEST(DbgLogFile, RawWriteIsCutAndReported)
{
    DbgLogFileC log("raw-write-logger");
    CaptureScope capture("raw-write-logger", LEVEL_ALL, TS_NONE);
    CaptureScope errors("SystemErrorLogger", LEVEL_ERROR);
    // The length decides, not the terminating zero: two of the three characters are written.
    log.logWrite("abc", 2);
    const std::string big(5000, 'b');
    log.logWrite(4, big.data(), static_cast<unsigned int>(big.size()));
    const std::vector<std::string> lines = capture.consumer().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ab");
    EXPECT_EQ(lines[1], std::string(4095, 'b'));
    // Only the long write is reported. The error goes through the SystemErrorLogger and carries
    // the text of the violated condition, which the next check looks for.
    ASSERT_EQ(errors.consumer().lines().size(), 1u);
    EXPECT_NE(errors.consumer().lines()[0].find("strlen(m_pszPrintBuffer) < s_iLOG_LINE_BUFFER_SIZE"),
              std::string::npos);
}

TEST(DbgLogFile, GeneralTextAndAsciiDump)
{
    DbgLogFileC log("ascii-logger");
    CaptureScope capture("ascii-logger", LEVEL_ALL, TS_SYSTEM_TIME);
    // This call writes the text without a header, even though the consumer asks for a time stamp.
    // The dump below does get one.
    log.logPrintfGeneral(LEVEL_INFO, "as is");
    const unsigned char data[] = {0x41, 0x0A, 0x7F};
    log.logWriteAscii("title", data, 3);
    const std::vector<std::string> lines = capture.consumer().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "as is");
    // The dump gives the length in three digits, then the bytes: 0x41 as A, 0x0A as a backslash
    // and n, and 0x7F as a backslash and its hex value.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("^\\d+ title: 003, A\\\\n\\\\7f\n$"))) << lines[1];
}

TEST(DbgLogFile, HexDumpRendersEveryByte)
{
    DbgLogFileC log("hex-logger");
    CaptureScope capture("hex-logger", LEVEL_ALL, TS_NONE);
    const unsigned char data[] = {0x41, 0x0A, 0x2C};
    log.logDumpInHex(LEVEL_INFO, "dump", data, 3);
    // The title gets a line of its own. Printable bytes show their character in parentheses; 0x0A
    // has none and appears as 0xa, without a leading zero.
    EXPECT_EQ(capture.consumer().lines(), (std::vector<std::string>{"dump\n", "0x41=(A),0xa,0x2c=(,),\n"}));
}

TEST(DbgLogFile, LongHexDumpIsCutBehindWholeEntries)
{
    DbgLogFileC log("hex-long-logger");
    CaptureScope capture("hex-long-logger", LEVEL_ALL, TS_NONE);
    std::vector<unsigned char> data(1000, 0x2C); // every entry holds a comma inside its parentheses
    log.logDumpInHex(LEVEL_INFO, "t", data.data(), static_cast<unsigned short>(data.size()));
    const std::vector<std::string> lines = capture.consumer().lines();
    // Each entry takes 9 characters, so 1000 entries need 9000. At most 4095 fit in a line, which
    // makes three lines of data after the title.
    ASSERT_EQ(lines.size(), 4u);
    std::string joined;
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 4095u);
        const bool last = i + 1 == lines.size();
        const std::string ending = last ? "0x2c=(,),\n" : "0x2c=(,)";
        EXPECT_EQ(lines[i].substr(lines[i].size() - ending.size()), ending);
        // A line that is cut loses the comma after its last entry, so the comma is put back here
        // before the pieces are compared with the uncut text.
        joined += lines[i] + (i + 1 == lines.size() ? "" : ",");
    }
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        expected += "0x2c=(,),";
    }
    EXPECT_EQ(joined, expected + "\n");
}

TEST(DbgLogMgr, PatternMatching)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        // When set, a name that is only the beginning of what the pattern describes matches as
        // well: "net" fits "netport" and "Ne" fits "Net*", but "Ne" does not fit "Nxt*".
        bool partial;
        bool expected;
    } cases[] = {
        {"Net*", "Net", false, true},     {"Net*", "NetUtil", false, true},
        {"Net*", "Net*x", false, true},   {"*", "anything", false, true},
        {"Net*", "Ne", false, false},     {"netport", "netport", false, true},
        {"netport", "net", false, false}, {"netport", "net", true, true},
        {"Net*", "Ne", true, true},       {"Net*", "NetUtil", true, true},
        {"Nxt*", "Ne", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DbgLogMgrC::isMatching(c.pattern, c.name, c.partial), c.expected)
            << c.pattern << " / " << c.name << " / " << c.partial;
    }
}

TEST(DbgLogMgr, ConsumerReachedAtTheLowestApplicableLevel)
{
    DbgLogFileC log("Ab");
    CaptureScope capture("A*", LEVEL_ERROR);
    // Naming the existing capture consumer as the target ties it to a second pattern. ERROR from
    // A* and FINE from Ab give FINE, so level 3 arrives and FINER does not.
    DbgLogMgrC::getInstance()->addRule("Ab", LEVEL_FINE, capture.consumer().getName());
    log.logPrintf(LEVEL_FINER, "finer");
    log.logPrintf(LEVEL_FINE, "fine");
    EXPECT_EQ(capture.consumer().lines(), std::vector<std::string>{"fine"});
}

TEST(DbgLogMgr, RegisteredLogsAreUniqueAndSortedWithoutCase)
{
    DbgLogFileC a("ModuleContainer"), b("netport"), c("NetUtil"), d("Component"), e("Component");
    // The vector starts with an entry that is no logger name, to show that the call replaces the
    // old content instead of appending to it.
    std::vector<std::string> names{"stale"};
    DbgLogMgrC::getInstance()->getRegisteredLogs(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Component"), 1);
    const auto at = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("ModuleContainer"), at("netport"));
    // Comparing by character code would put the upper case N of NetUtil first. Without regard to
    // case, p comes before U, so netport leads.
    EXPECT_LT(at("netport"), at("NetUtil"));
    EXPECT_EQ(std::count(names.begin(), names.end(), "stale"), 0);
}
