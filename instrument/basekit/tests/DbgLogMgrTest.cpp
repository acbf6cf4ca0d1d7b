/*
 * Drives the single log manager by adding and removing rules, then checks what reaches files in a
 * temporary directory, which levels loggers report as enabled, which consumers can be found and
 * which calls sub managers receive. The manager outlives each test, so a rule left in place would
 * still act in the next one. Tests therefore use logger names of their own and take their patterns
 * out again. The later tests attach the manager to a component container and look at the logger
 * names already registered.
 */
#include "testsupport/Files.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFileConsumer.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogRule.h"
#include "Bss/Bss_Dbg/BSS_DBG_SubLogManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

using testsupport::CaptureScope;
using testsupport::readFile;
using testsupport::TempDir;
using namespace BSS::DBG;

namespace {

DbgLogMgrC& manager()
{
    return *DbgLogMgrC::getInstance();
}

// Keeps the notifications in the order they arrive, so a test can check both how many there were
// and what the last one said. The level is stored as int, which lets the expectations compare
// against plain pairs such as ("SubNet*", 5).
class RecordingSubManager : public SubLogManagerC
{
public:
    explicit RecordingSubManager(const std::string& prefix) : SubLogManagerC(prefix) {}
    void onLevelChanged(const std::string& pattern, ErrorLevelsT level) override
    {
        calls.emplace_back(pattern, level);
    }
    std::vector<std::pair<std::string, int>> calls;
};

} // namespace

TEST(DbgLogMgr, RuleTextsRouteLoggersToFilesAtTheirLevel)
{
    TempDir dir;
    const std::string target = dir.file("route.log");
    DbgLogFileC net("RouteNet.tcp");
    DbgLogFileC other("RouteOther");
    // WARN is taken as the level here, which leaves no target, so the rule is refused. The empty
    // rule in the next line is refused as well.
    EXPECT_FALSE(manager().addRule("LOG RouteNet* WARN"));
    EXPECT_FALSE(manager().addRule(DbgLogRule()));
    ASSERT_TRUE(manager().addRule("LOG RouteNet* WARN " + target));

    // The rule's threshold is WARN, which is 5: the info line at 4 is dropped, while 5 and 7 pass.
    // The other logger's name does not start with RouteNet, so even its fatal line stays out of
    // the file.
    net.logPrintf(4u, "info\n");
    net.logPrintf(5u, "warn\n");
    net.logPrintf(7u, "fatal\n");
    other.logPrintf(7u, "other\n");
    EXPECT_EQ("warn\nfatal\n", readFile(target));
    EXPECT_EQ(target, manager().findConsumer(target)->getName());
    manager().removeLogger("RouteNet*", true);
}

TEST(DbgLogMgr, LowestApplicableLevelWins)
{
    TempDir dir;
    const std::string target = dir.file("levels.log");
    DbgLogFileC same("LevelsSame");
    manager().addRule("LevelsSame", LEVEL_INFO, target);
    // Adding the same pattern again with ERROR does not raise the threshold: the lower INFO stays
    // in force.
    manager().addRule("LevelsSame", LEVEL_ERROR, target);
    EXPECT_TRUE(same.isLogging(LEVEL_INFO));
    EXPECT_FALSE(same.isLogging(LEVEL_FINE));

    DbgLogFileC ab("LevAb");
    // Here the two levels come from different patterns that both match LevAb. ERROR from the
    // wildcard and FINE from the exact name give FINE, so level 3 is written and FINER is not.
    manager().addRule("Lev*", LEVEL_ERROR, target);
    manager().addRule("LevAb", LEVEL_FINE, target);
    EXPECT_TRUE(ab.isLogging(LEVEL_FINE));
    EXPECT_FALSE(ab.isLogging(LEVEL_FINER));
    ab.logPrintf(3u, "fine\n");
    EXPECT_EQ("fine\n", readFile(target));

    manager().removeLogger("LevelsSame", true);
    manager().removeLogger("Lev*", true);
    manager().removeLogger("LevAb", true);
    EXPECT_FALSE(ab.isLogging(LEVEL_FATAL));
}

TEST(DbgLogMgr, RemovingTheLastRuleOfAFileDropsItsConsumer)
{
    TempDir dir;
    const std::string target = dir.file("drop/net.log");
    DbgLogFileC log("DropNet");
    manager().addRule("DropNet", LEVEL_ALL, target, 3, 0, 0, TS_NONE);
    // Without a wildcard, DropNet does not cover DropNetToo, so these are two separate rules that
    // share one file. The consumer has to survive until the second of them is gone.
    manager().addRule("DropNetToo", LEVEL_ALL, target, 3, 0, 0, TS_NONE);
    log.logPrintf("first\n");
    manager().removeLogger("DropNet", true);
    EXPECT_TRUE(manager().findConsumer(target)) << "still used by another rule";
    manager().removeLogger("DropNetToo", true);
    EXPECT_FALSE(manager().findConsumer(target));
    EXPECT_FALSE(log.isLogging(LEVEL_FATAL));

    // A new rule for the same path appends to the file that was written last.
    manager().addRule("DropNet", LEVEL_ALL, target, 3, 0, 0, TS_NONE);
    log.logPrintf("second\n");
    // With up to three files allowed, the file on disk carries a number: net.log is written as
    // net_01.log. Finding both lines in it shows that the new consumer neither truncated the file
    // nor moved on to a second one.
    EXPECT_EQ("first\nsecond\n", readFile(dir.file("drop/net_01.log")));
    manager().removeLogger("DropNet", true);
}

TEST(DbgLogMgr, ConsumersThatAreNotFilesStayAfterTheirRuleIsRemoved)
{
    CaptureScope capture("StayPattern", LEVEL_ALL);
    const std::string name = capture.consumer().getName();
    // The capture consumer is not a file, so losing its only pattern must not unregister it,
    // unlike the file consumer in the test before.
    manager().removeLogger("StayPattern", false);
    EXPECT_TRUE(manager().findConsumer(name));
}

TEST(DbgLogMgr, SensorboardTargetAddsNoMapping)
{
    DbgLogFileC log("SensorboardLogger");
    // The rule is accepted, yet it creates no consumer and enables no level. A true result from
    // addRule therefore does not prove that anything will be logged.
    EXPECT_TRUE(manager().addRule("LOG SensorboardLogger /sensorboard/"));
    EXPECT_FALSE(manager().findConsumer("/sensorboard/"));
    EXPECT_FALSE(log.isLogging(LEVEL_FATAL));
    manager().removeLogger("SensorboardLogger", false);
}

TEST(DbgLogMgr, SubManagersFollowTheLevelsOfTheirBranch)
{
    CaptureScope capture("SubNet*", LEVEL_WARN);
    RecordingSubManager sub("SubNet");
    RecordingSubManager unrelated("Other");
    manager().addSubManager(sub);
    manager().addSubManager(unrelated);
    // The rule existed before the sub manager was added, so adding it must report the current
    // state at once: SubNet* at WARN, which is 5. The manager with the prefix Other hears nothing.
    ASSERT_EQ(1u, sub.calls.size());
    EXPECT_EQ(std::make_pair(std::string("SubNet*"), 5), sub.calls[0]);
    EXPECT_TRUE(unrelated.calls.empty());

    manager().addRule("SubNetUtil", LEVEL_FINE, capture.consumer().getName());
    ASSERT_EQ(2u, sub.calls.size());
    EXPECT_EQ(std::make_pair(std::string("SubNetUtil"), 3), sub.calls[1]);

    manager().removeLogger("SubNetUtil", false);
    manager().removeLogger("SubNet*", false);
    // Each removal sends a notification too, which makes two more calls. The last one reports
    // SubNet* at 8, above the 7 of a fatal line, because no rule is left for that branch.
    ASSERT_EQ(4u, sub.calls.size());
    EXPECT_EQ(std::make_pair(std::string("SubNet*"), 8), sub.calls[3]);
    EXPECT_TRUE(unrelated.calls.empty());

    manager().removeSubManager(sub);
    manager().removeSubManager(sub); // absent: nothing happens
    manager().removeSubManager(unrelated);
    manager().addRule("SubNet*", LEVEL_ALL, capture.consumer().getName());
    EXPECT_EQ(4u, sub.calls.size());
    // The prefix is cut off a name that starts with it, and a name outside the branch turns into
    // the wildcard.
    EXPECT_EQ("Util", sub.removePrefix("SubNetUtil"));
    EXPECT_EQ("*", sub.removePrefix("Other"));
}

TEST(DbgLogMgr, NmeaPatternMakesNmeaFiles)
{
    TempDir dir;
    DbgLogFileC log("nmea");
    ASSERT_TRUE(manager().addRule("LOG nmea ALL " + dir.file("gps.txt") + " 10 3600 0"));
    auto consumer =
        boost::dynamic_pointer_cast<DbgLogFileConsumerC>(manager().findConsumer(dir.file("gps.txt")));
    ASSERT_TRUE(consumer);
    // A name ending in _01.txt does not contain _1.txt, so this check tells the nmea numbering
    // apart from the two-digit form that ordinary files such as net_01.log get.
    EXPECT_NE(std::string::npos, consumer->getFileName().find("_1.txt"));
    EXPECT_NE("gps_01.txt", consumer->getFileName());
    EXPECT_EQ(10, consumer->getMaxFileCount());
    manager().removeLogger("nmea", true);
}

TEST(DbgLogMgr, RegisteredConsumersAreChildComponentsOfTheManager)
{
    TempDir dir;
    const std::string target = dir.file("child.log");
    // The shared manager may already hold other components, so the test compares against this
    // starting count instead of a fixed number.
    const int before = manager().getNumOfNodes();
    manager().addRule("ChildLogger", LEVEL_ALL, target);
    auto consumer = manager().findConsumer(target);
    ASSERT_TRUE(consumer);
    EXPECT_EQ(before + 1, manager().getNumOfNodes());
    EXPECT_EQ(&manager(), consumer->getContainer());

    // The manager's own life cycle reaches its consumers.
    BSS::TSK::SysComponentContainerC root;
    root.addComponent(&manager());
    root.init(0);
    root.start(0);
    EXPECT_EQ(BSS::TSK::SysComponentC::COMPCONT_STATE_RUNNING, consumer->getSysComponentState());
    root.stop(0);
    EXPECT_EQ(BSS::TSK::SysComponentC::COMPCONT_STATE_READY, consumer->getSysComponentState());
    // The manager lives on after this test while root is a local object, so the link has to be
    // undone before root goes out of scope.
    root.removeComponent(&manager());

    manager().removeLogger("ChildLogger", true);
    EXPECT_EQ(before, manager().getNumOfNodes());
    // The local shared pointer keeps the consumer alive after the manager has dropped it. That
    // makes it possible to see that it lost its container and went from READY back to EXIST.
    EXPECT_EQ(nullptr, consumer->getContainer());
    EXPECT_EQ(BSS::TSK::SysComponentC::COMPCONT_STATE_EXIST, consumer->getSysComponentState());
}

TEST(DbgLogMgr, LibraryLoggersAreListedOnceEach)
{
    std::vector<std::string> names;
    // No logger is created in this test, so these names must come from loggers that already exist
    // in the process.
    manager().getRegisteredLogs(names);
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "Component")) << "two loggers share the name";
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "SysComponentContainer"));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "SystemErrorLogger"));
}
