/*
 * Exercises a log file consumer against real files in a temporary directory: which file it opens
 * first, when it moves to the next or starts over, and when it forces data to disk. The choice of
 * the first file depends on modification times, so tests set these by hand. Where passing time
 * triggers something, the test puts in its own nanosecond clock and moves it on.
 */
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFileConsumer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using namespace BSS::DBG;
namespace fs = std::filesystem;

namespace {

// Files made within one test would have nearly the same time, so their age order is set
// explicitly.
void setAge(const fs::path& path, int secondsAgo)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

std::string dayOfYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char day[16];
    // tm_yday counts from 0 while the file names count from 1, padded to three digits: 1 January
    // gives 001.
    std::snprintf(day, sizeof(day), "%03d", utc.tm_yday + 1);
    return day;
}

} // namespace

// The limit is checked before a line is written. With a limit of 10 each ten-character line fills
// a file: the a line goes to 01, b to 02, c to 03, and the d line wraps to 01 and replaces its
// content.
TEST(DbgLogFileConsumer, CreatesTheDirectoryAndRotatesBySizeThroughTheNumbers)
{
    TempDir dir;
    const std::string target = dir.file("x/y/net.log");
    DbgLogFileConsumerC consumer(target.c_str(), 3, 0, 10, TS_NONE, false);
    EXPECT_EQ(target, consumer.getName());
    EXPECT_EQ(dir.file("x/y/net_01.log"), consumer.getAbsoluteFilePath());

    consumer.write("aaaaaaaaaa", LEVEL_INFO); // reaches the limit: the next line rotates
    consumer.write("bbbbbbbbbb", LEVEL_INFO);
    consumer.write("cccccccccc", LEVEL_INFO);
    EXPECT_EQ("aaaaaaaaaa", readFile(dir.file("x/y/net_01.log")));
    consumer.write("dddd", LEVEL_INFO);
    EXPECT_EQ("bbbbbbbbbb", readFile(dir.file("x/y/net_02.log")));
    EXPECT_EQ("cccccccccc", readFile(dir.file("x/y/net_03.log")));
    EXPECT_EQ("dddd", readFile(dir.file("x/y/net_01.log"))); // wrapped and truncated
    EXPECT_EQ(1, consumer.getSequenceNumber());
}

// With one file no number is added. Old content counts: 4 + 600 = 604 is below 1000, so the second
// line is still appended, and only the write after 1204 starts the file over.
TEST(DbgLogFileConsumer, SingleFileIsAppendedAndTruncatedAtItsLimit)
{
    TempDir dir;
    writeFile(dir.file("net.log"), "old\n");
    DbgLogFileConsumerC consumer(dir.file("net.log").c_str(), 1, 0, 1000, TS_NONE, false);
    const std::string line(600, 'x');
    consumer.write(line.c_str(), LEVEL_INFO);
    EXPECT_EQ("old\n" + line, readFile(dir.file("net.log")));
    consumer.write(line.c_str(), LEVEL_INFO); // 1204 bytes now
    consumer.write("new", LEVEL_INFO);
    EXPECT_EQ("new", readFile(dir.file("net.log")));
}

TEST(DbgLogFileConsumer, RestartContinuesTheNewestFileOfTheSequence)
{
    TempDir dir;
    writeFile(dir.file("net_01.log"), "one\n");
    writeFile(dir.file("net_02.log"), "two\n");
    // The lower number is made the newer file, so age and not the number decides: writing
    // continues in 01 with its 4 bytes already counted.
    setAge(dir.file("net_02.log"), 100);
    setAge(dir.file("net_01.log"), 10);
    {
        DbgLogFileConsumerC consumer(dir.file("net.log").c_str(), 3, 0, 0, TS_NONE, false);
        EXPECT_EQ(1, consumer.getSequenceNumber());
        EXPECT_EQ(4u, consumer.getBytesWritten());
        consumer.write("more\n", LEVEL_INFO);
    }
    EXPECT_EQ("one\nmore\n", readFile(dir.file("net_01.log")));
    EXPECT_EQ("two\n", readFile(dir.file("net_02.log")));
}

TEST(DbgLogFileConsumer, OnlyItsOwnNumberedFilesDecideTheStart)
{
    TempDir dir;
    // Number 3 is made the oldest file here, yet it is the only one that fits both the prefix and
    // the maximum of 3.
    writeFile(dir.file("net_03.log"), "three\n");
    setAge(dir.file("net_03.log"), 100);
    // Newer files that share the prefix but are not this consumer's: never number 0 or beyond the maximum.
    writeFile(dir.file("net.log"), "single\n");
    writeFile(dir.file("net_09.log"), "nine\n");
    writeFile(dir.file("netstat_01.log"), "other\n");
    DbgLogFileConsumerC consumer(dir.file("net.log").c_str(), 3, 0, 0, TS_NONE, false);
    EXPECT_EQ(3, consumer.getSequenceNumber());

    TempDir foreignOnly;
    writeFile(foreignOnly.file("net.log"), "single\n");
    DbgLogFileConsumerC fresh(foreignOnly.file("net.log").c_str(), 3, 0, 0, TS_NONE, false);
    EXPECT_EQ(1, fresh.getSequenceNumber());
    EXPECT_EQ(foreignOnly.file("net_01.log"), fresh.getAbsoluteFilePath());
}

TEST(DbgLogFileConsumer, SettingsAreClamped)
{
    TempDir dir;
    struct
    {
        int given;
        int stored;
    } counts[] = {{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {20, 20}, {50, 20}};
    for (const auto& c : counts) {
        DbgLogFileConsumerC consumer(dir.file("c.log").c_str(), c.given, 0, 0, TS_NONE, false);
        EXPECT_EQ(c.stored, consumer.getMaxFileCount()) << c.given;
    }
    struct
    {
        unsigned seconds;
        unsigned ms;
    } periods[] = {{0, 0}, {5, 5000}, {2000000, 2000000000u}, {3000000, 2000000000u}};
    // Seconds become milliseconds with a cap: 2000000 s gives exactly 2000000000, and 3000000 s,
    // which would be 3000000000, is held there.
    for (const auto& p : periods) {
        DbgLogFileConsumerC consumer(dir.file("p.log").c_str(), 1, p.seconds, 0, TS_NONE, false);
        EXPECT_EQ(p.ms, consumer.getMaxAgeMs()) << p.seconds;
    }
}

TEST(DbgLogFileConsumer, FileNamesAndSequenceNumbers)
{
    TempDir dir;
    // The number goes before the last dot only, and a maximum of one file gets none.
    DbgLogFileConsumerC archive(dir.file("archive.tar.gz").c_str(), 2, 0, 0, TS_NONE, false);
    EXPECT_EQ("archive.tar_01.gz", archive.getFileName());
    DbgLogFileConsumerC plain(dir.file("plain").c_str(), 1, 0, 0, TS_NONE, false);
    EXPECT_EQ("plain", plain.getFileName());
    EXPECT_EQ(DbgLogFileConsumerC::getDefaultLogDirectory(), "/var/log/korvel");

    // At most two digits are read, so 123 gives 12. A name without any dot gives 0 even when it
    // ends in a number, but the dot may stand before the underscore, as in a.b_04.
    struct
    {
        const char* name;
        int number;
    } cases[] = {{"net_01.log", 1}, {"net_12.log", 12}, {"gps005_3.txt", 3}, {"net.log", 0},
                 {"net_xx.log", 0}, {"net_07", 0},      {"a.b_04", 4},       {"net_123.log", 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.number, DbgLogFileConsumerC::extractSequenceNumberFromLogFileName(c.name)) << c.name;
    }
}

TEST(DbgLogFileConsumer, NmeaFilesTakeTheFirstFreeNumberOfTheDayWithinTheMaximum)
{
    TempDir dir;
    const std::string prefix = "gps" + dayOfYear();
    writeFile(dir.file(prefix + "_1.txt"), "1");
    writeFile(dir.file(prefix + "_2.txt"), "2");
    {
        DbgLogFileConsumerC consumer(dir.file("gps.txt").c_str(), 10, 0, 0, TS_NONE, true);
        EXPECT_EQ(prefix + "_3.txt", consumer.getFileName());
        consumer.write("three", LEVEL_INFO);
    }
    EXPECT_EQ("three", readFile(dir.file(prefix + "_3.txt")));

    // Every number taken: the search stops at the maximum and reuses the oldest file.
    setAge(dir.file(prefix + "_1.txt"), 50);
    // Number 2 is made the oldest, so once 1 to 3 are all taken it is chosen, and its old text is
    // replaced.
    setAge(dir.file(prefix + "_2.txt"), 100);
    setAge(dir.file(prefix + "_3.txt"), 10);
    DbgLogFileConsumerC full(dir.file("gps.txt").c_str(), 3, 0, 0, TS_NONE, true);
    EXPECT_EQ(2, full.getSequenceNumber());
    full.write("again", LEVEL_INFO);
    EXPECT_EQ("again", readFile(dir.file(prefix + "_2.txt")));
}

TEST(DbgLogFileConsumer, RotatesByAge)
{
    TempDir dir;
    DbgLogFileConsumerC consumer(dir.file("age.log").c_str(), 2, 1, 0, TS_NONE, false);
    uint64_t nowNs = 5000000000ull;
    consumer.setClock([&nowNs] { return nowNs; });
    consumer.write("first", LEVEL_INFO);
    nowNs += 1000000000ull; // exactly the period: not yet older than it
    consumer.write(" more", LEVEL_INFO);
    // One millisecond past the one-second period, so the next write goes to file 02.
    nowNs += 1000000ull;
    consumer.write("second", LEVEL_INFO);
    EXPECT_EQ("first more", readFile(dir.file("age_01.log")));
    EXPECT_EQ("second", readFile(dir.file("age_02.log")));
}

TEST(DbgLogFileConsumer, WarningsForceDataToDiskAtMostOnceASecond)
{
    TempDir dir;
    DbgLogFileConsumerC consumer(dir.file("sync.log").c_str(), 1, 0, 0, TS_NONE, false);
    uint64_t nowNs = 1000ull;
    consumer.setClock([&nowNs] { return nowNs; });
    consumer.write("info\n", LEVEL_INFO);
    consumer.write("warn\n", LEVEL_WARN); // within the first second after opening
    EXPECT_EQ(0u, consumer.getDiskFlushCount());
    // One nanosecond more than a second. The warning below then forces one flush, the error at the
    // same instant forces none, and the fatal line after another such step brings the count to 2.
    nowNs += 1000000001ull;
    consumer.write("info\n", LEVEL_INFO);
    EXPECT_EQ(0u, consumer.getDiskFlushCount()) << "only warnings and above force data to disk";
    consumer.write("warn\n", LEVEL_WARN);
    consumer.write("error\n", LEVEL_ERROR);
    EXPECT_EQ(1u, consumer.getDiskFlushCount()) << "the second within a second waits";
    nowNs += 1000000001ull;
    consumer.write("fatal\n", LEVEL_FATAL);
    EXPECT_EQ(2u, consumer.getDiskFlushCount());
}

TEST(DbgLogFileConsumer, StaysSilentWhenItsDirectoryCannotBeMade)
{
    TempDir dir;
    // A regular file stands where a directory is needed, so the path cannot be created, and the
    // later write is dropped without an error.
    writeFile(dir.file("plainfile"), "x");
    DbgLogFileConsumerC consumer(dir.file("plainfile/sub/net.log").c_str(), 1, 0, 0, TS_NONE, false);
    EXPECT_FALSE(consumer.hasLogFileBeenOpened());
    consumer.write("lost", LEVEL_ERROR);
    EXPECT_FALSE(fs::exists(dir.file("plainfile/sub")));
}
