#include "VaultFixture.h"

#include <gtest/gtest.h>

#include <Poco/Process.h>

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
    while (std::getline(commits, line)) {
        std::istringstream fields(line);
        char tag = 0;
        long n = 0;
        if ((fields >> tag >> n) && !commits.eof() && tag == 'c')
            log.committed.push_back(n);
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

int rounds()
{
    char const* value = std::getenv("STREAMVAULT_KILL_ROUNDS");
    return value != nullptr ? std::atoi(value) : 20;
}

TEST(KillTest, EveryCommittedRecordIsDeliveredInOrderAcrossKills)
{
    TempDir dir;
    std::string const database = dir.file("numbers.db");
    std::string const delivered = dir.file("delivered.log");
    std::string const committed = dir.file("committed.log");
    std::random_device device;
    unsigned const seed = device();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    auto launch = [&](long first, long last) {
        return Poco::Process::launch(
            KILL_CHILD, {database, delivered, committed, std::to_string(first), std::to_string(last)});
    };
    for (int round = 0; round < rounds(); ++round) {
        std::size_t const before = commitCount(committed);
        Poco::ProcessHandle child = launch(lastCommitted(committed) + 1, 1000000000L);
        std::size_t const wanted = before + std::uniform_int_distribution<std::size_t>(1, 40)(random);
        ASSERT_TRUE(waitUntil([&] { return commitCount(committed) >= wanted; })) << "round " << round;
        // A few more commits or none: the kill may also land inside a flush.
        std::size_t const extra = std::uniform_int_distribution<std::size_t>(0, 2)(random);
        waitUntil([&] { return commitCount(committed) >= wanted + extra; });
        ::kill(child.id(), SIGKILL);
        child.wait();
    }
    long const first = lastCommitted(committed) + 1;
    Poco::ProcessHandle child = launch(first, first + 49);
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

    // Within one run the numbers follow each other without a gap; the one step back allowed is to
    // the run's first push, over records a killed run had stored but not yet reported.
    for (std::size_t r = 0; r < log.runs.size(); ++r) {
        auto const& run = log.runs[r];
        int stepsBack = 0;
        for (std::size_t i = 1; i < run.size(); ++i) {
            if (run[i] == run[i - 1] + 1)
                continue;
            EXPECT_EQ(run[i], log.starts[r]) << "run " << r << " after " << run[i - 1];
            EXPECT_LT(run[i - 1] - log.starts[r], 7) << "run " << r;
            ++stepsBack;
        }
        EXPECT_LE(stepsBack, 1) << "run " << r;
    }
}

} // namespace
} // namespace vault_test
