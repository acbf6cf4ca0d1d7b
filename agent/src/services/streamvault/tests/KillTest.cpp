#include "SmallDisk.h"
#include "VaultFixture.h"

#include <gtest/gtest.h>

#include <Poco/Process.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace vault_test {
namespace {

struct Log
{
    // Delivered numbers per run, in the order they arrived, and the first number each run pushed.
    std::vector<std::vector<long>> runs;
    std::vector<long> starts;
    std::vector<long> committed;
    std::size_t failedFlushes = 0;
    // The most failed flushes one run made in a row: the flush after them stores their records too.
    std::size_t longestFailedStreak = 0;
};

// Reads the logs; a line cut off by the kill is ignored.
Log readLogs(std::string const& delivered, std::string const& committed)
{
    Log log;
    std::ifstream in(delivered);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        char tag = 0;
        long n = 0;
        if (!(fields >> tag >> n) || in.eof())
            continue;
        if (tag == 's') {
            log.runs.emplace_back();
            log.starts.push_back(n);
        } else if (tag == 'd' && !log.runs.empty())
            log.runs.back().push_back(n);
    }
    std::ifstream commits(committed);
    std::size_t streak = 0;
    while (std::getline(commits, line)) {
        std::istringstream fields(line);
        char tag = 0;
        long n = 0;
        if (!(fields >> tag >> n) || commits.eof())
            continue;
        if (tag == 'c') {
            log.committed.push_back(n);
            streak = 0;
        } else if (tag == 'f') {
            ++log.failedFlushes;
            log.longestFailedStreak = std::max(log.longestFailedStreak, ++streak);
        } else if (tag == 's')
            streak = 0;
    }
    return log;
}

long lastCommitted(std::string const& committed)
{
    auto const numbers = readLogs("/dev/null", committed).committed;
    return numbers.empty() ? 0 : numbers.back();
}

std::size_t commitCount(std::string const& committed)
{
    return readLogs("/dev/null", committed).committed.size();
}

std::size_t failedFlushCount(std::string const& committed)
{
    return readLogs("/dev/null", committed).failedFlushes;
}

int rounds()
{
    char const* value = std::getenv("STREAMVAULT_KILL_ROUNDS");
    return value != nullptr ? std::atoi(value) : 20;
}

// Prompt: the subscriber keeps up, the parent kills the child at random moments. Lagging: the
// subscriber pauses after each delivery so a backlog builds up in the store, and every child kills
// itself right after a flush it never reports, so later runs deliver duplicates of earlier kills.
// FullDisk: the file lies on a small disk that is full for the middle third of the rounds, whose
// children are killed after some failed flushes.
struct Mode
{
    char const* name;
    long pauseUs;
    bool selfKill;
    bool fullDisk;
};

class KillTest : public ::testing::TestWithParam<Mode>
{
};

TEST_P(KillTest, EveryCommittedRecordIsDeliveredInOrderAcrossKills)
{
    Mode const mode = GetParam();
    std::unique_ptr<SmallDisk> disk;
    if (mode.fullDisk) {
        std::string const why = SmallDisk::unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        disk = std::make_unique<SmallDisk>(8 << 20);
    }
    TempDir dir;
    std::string const database = disk ? disk->file("numbers.db") : dir.file("numbers.db");
    std::string const delivered = dir.file("delivered.log");
    std::string const committed = dir.file("committed.log");
    std::random_device device;
    unsigned const seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    auto launch = [&](long first, long last, long pause, std::size_t flushes) {
        return Poco::Process::launch(KILL_CHILD,
                                     {database, delivered, committed, std::to_string(first),
                                      std::to_string(last), std::to_string(pause), std::to_string(flushes)});
    };
    for (int round = 0; round < rounds(); ++round) {
        bool const full = disk && round >= rounds() / 3 && round < 2 * rounds() / 3;
        if (disk && full && round == rounds() / 3)
            disk->fill();
        if (disk && round == 2 * rounds() / 3)
            disk->free();
        if (full) {
            std::size_t const failed = failedFlushCount(committed);
            std::size_t const wanted = std::uniform_int_distribution<std::size_t>(1, 5)(random);
            Poco::ProcessHandle child = launch(lastCommitted(committed) + 1, 1000000000L, mode.pauseUs, 0);
            ASSERT_TRUE(waitUntil([&] { return failedFlushCount(committed) >= failed + wanted; }))
                << "round " << round;
            ::kill(child.id(), SIGKILL);
            child.wait();
            continue;
        }
        std::size_t const before = commitCount(committed);
        std::size_t const commits = std::uniform_int_distribution<std::size_t>(1, 40)(random);
        long const next = lastCommitted(committed) + 1;
        if (mode.selfKill) {
            Poco::ProcessHandle child = launch(next, 1000000000L, mode.pauseUs, commits + 1);
            child.wait();
            ASSERT_EQ(commitCount(committed), before + commits) << "round " << round;
            continue;
        }
        Poco::ProcessHandle child = launch(next, 1000000000L, mode.pauseUs, 0);
        ASSERT_TRUE(waitUntil([&] { return commitCount(committed) >= before + commits; }))
            << "round " << round;
        // A few more commits or none: the kill may also land inside a flush.
        std::size_t const extra = std::uniform_int_distribution<std::size_t>(0, 2)(random);
        waitUntil([&] { return commitCount(committed) >= before + commits + extra; });
        ::kill(child.id(), SIGKILL);
        child.wait();
    }
    long const first = lastCommitted(committed) + 1;
    Poco::ProcessHandle child = launch(first, first + 49, 0, 0);
    EXPECT_EQ(child.wait(), 0);

    Log const log = readLogs(delivered, committed);
    ASSERT_EQ(log.runs.size(), static_cast<std::size_t>(rounds() + 1));
    long const highest = log.committed.back();
    EXPECT_EQ(highest, first + 49);

    // First appearances: 1, 2, 3, ... without a gap, in order.
    std::vector<long> firstSeen;
    std::map<long, int> seen;
    for (auto const& run : log.runs)
        for (long n : run)
            if (seen[n]++ == 0)
                firstSeen.push_back(n);
    for (std::size_t i = 0; i < firstSeen.size(); ++i)
        ASSERT_EQ(firstSeen[i], static_cast<long>(i + 1)) << "at " << i;
    EXPECT_GE(static_cast<long>(firstSeen.size()), highest);
    for (long n : log.committed)
        EXPECT_GT(seen[n], 0) << n;

    // Within one run the numbers follow each other without a gap. A killed run may have stored a
    // flush it never reported; the next run pushes those numbers again, from its first push on, so
    // the store holds them twice. The only step back allowed is over such a flush: to the first push
    // of this or an earlier run (a lagging delivery reaches older duplicates late), from less than
    // one flush above it (the child flushes every seven pushes; after failed flushes on the full
    // disk, the next one stores theirs too), once to each first push within one run.
    long const flushSpan = 7 * static_cast<long>(1 + log.longestFailedStreak);
    for (std::size_t r = 0; r < log.runs.size(); ++r) {
        auto const& run = log.runs[r];
        std::map<long, int> stepsBackTo;
        for (std::size_t i = 1; i < run.size(); ++i) {
            if (run[i] == run[i - 1] + 1)
                continue;
            bool const toStart = std::find(log.starts.begin(), log.starts.begin() + r + 1, run[i]) !=
                                 log.starts.begin() + r + 1;
            EXPECT_TRUE(toStart) << "run " << r << ": " << run[i] << " after " << run[i - 1];
            EXPECT_GE(run[i - 1], run[i]) << "run " << r;
            EXPECT_LT(run[i - 1] - run[i], flushSpan) << "run " << r;
            EXPECT_LE(++stepsBackTo[run[i]], 1) << "run " << r << " back to " << run[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Delivery, KillTest,
                         ::testing::Values(Mode{"Prompt", 0, false, false},
                                           Mode{"Lagging", 2000, true, false},
                                           Mode{"FullDisk", 0, false, true}),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace vault_test
