/*
 * These tests use the logger as an application does and check what reaches Redis and the status
 * subscribers. A call either stores its record directly or hands it to a queue, so tests of queued
 * calls wait for the list to grow or drain the queue before they decode the entries. The last test
 * stops the Redis server under heavy load and checks that memory stays bounded and that lost
 * records are accounted for.
 */
#include "tavrinolog/LogRecord.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/TavUtil.h"

#include "RedisSuite.h"
#include "testsupport/Wait.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace tgx;
using namespace tgx::tavrinoLogger;
using testsupport::thrownText;

namespace {

// A record that cannot be parsed is not reported here. The missing field then makes at() throw in
// the test that asks for it.
std::map<std::string, std::string> decode(const std::string& record)
{
    std::map<std::string, std::string> entry;
    json2Entry(entry, record.c_str());
    return entry;
}

class Facade : public RedisSuite
{
protected:
    // The listener flag stays false, so these loggers do not compete for the one listener a
    // process may have.
    std::unique_ptr<TavrinoLogger> connect(bool caching = false)
    {
        return std::make_unique<TavrinoLogger>("facade", socket().c_str(), DEFAULT_REDIS_KEY, false, caching);
    }
    // The records once there are n of them.
    std::vector<std::map<std::string, std::string>> waitForRecords(std::size_t n)
    {
        // The outcome of the wait is ignored: on a timeout the records present so far are
        // returned, and the caller's size check fails with the real number.
        testsupport::waitUntil([&] { return list().size() >= n; });
        std::vector<std::map<std::string, std::string>> entries;
        for (const std::string& record : list()) {
            entries.push_back(decode(record));
        }
        return entries;
    }
};

TEST_F(Facade, QueuedRecordsAreWrittenByTheQueueThread)
{
    auto logger = connect();
    logger->log(DEBUG, "f", "not in the default mask");
    // Taken just before the call, because the record's time must be that of logging, not of the
    // later write by the queue thread.
    const double called = TavUtil::getUptime();
    logger->log(INFO, "f", "value %d", 42);
    logger->log(INFO, nullptr, "%s", "no function");
    const auto entries = waitForRecords(2);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("value 42", entries[0].at("M"));
    EXPECT_EQ("INFO", entries[0].at("C"));
    EXPECT_EQ("facade", entries[0].at("S"));
    EXPECT_NEAR(called, std::stod(entries[0].at("T")), 0.5);
    EXPECT_EQ("Undefined", entries[1].at("F"));
    // The thread name must likewise come from the caller, although another thread writes the
    // record.
    EXPECT_NE("AsyncLogger", entries[0].at("THR"));
}

TEST_F(Facade, MessagesAreCutAtTheirLimits)
{
    auto logger = connect();
    const std::string long1500(1500, 'x');
    // The two calls have different limits: logSync keeps 1000 characters, logOnce 999.
    logger->logSync(INFO, "f", "%s", long1500.c_str());
    logger->logOnce(INFO, "f", "%s", long1500.c_str());
    // Differs only after the 999th character: the same text once cut.
    logger->logOnce(INFO, "f", "%sy", std::string(999, 'x').c_str());
    // Stored once for the two calls. With the one logSync record and the one long logOnce text
    // this makes the three expected entries.
    logger->logOnce(INFO, "f", "other");
    logger->logOnce(INFO, "f", "other");
    const auto entries = waitForRecords(3);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(std::string(1000, 'x'), entries[0].at("M"));
    EXPECT_EQ(std::string(999, 'x'), entries[1].at("M"));
    EXPECT_EQ("other", entries[2].at("M"));
    EXPECT_EQ("Failed assertion: 'fmt != nullptr' @[src/lib/tavrinolog/TavrinoLogger:164]",
              thrownText<std::logic_error>([&] { logger->logOnce(INFO, "f", nullptr); }));
    EXPECT_EQ("Failed assertion: 'msg != nullptr' @[src/lib/tavrinolog/TavrinoLogger:116]",
              thrownText<std::logic_error>([&] { logger->logFixed(INFO, "f", nullptr, 0); }));
}

TEST_F(Facade, StatusRecordsAreWrittenAndDeliveredToSubscribers)
{
    auto logger = connect();
    // This mask keeps the logger's own TRACE messages about subscribing out of the list, so that
    // just the two status records are found below.
    logger->setConfigMask(0x08);
    std::mutex mutex;
    std::vector<std::tuple<Status, Component, std::string>> received;
    // The lock protects the vector in case the logger calls from another thread. The text is
    // copied by its length, because it is used after the call.
    auto subscriber = [&](Status status, Component component, const char* text, unsigned length) {
        std::lock_guard<std::mutex> lock(mutex);
        received.emplace_back(status, component, std::string(text, length));
    };
    // The same callable under two ids is called once per id, so two status messages give four
    // deliveries.
    logger->subscribeToStatusLogs(2, subscriber);
    logger->subscribeToStatusLogs(1, subscriber);
    EXPECT_EQ(
        "Failed assertion 'm_statusSubscribers.insert(std::make_pair(subscriberAddress, subscriber)).second' "
        "Subscriber already exists @[src/lib/tavrinolog/TavrinoLogger:274]",
        thrownText<std::runtime_error>([&] { logger->subscribeToStatusLogs(1, subscriber); }));
    // An id that was not subscribed is ignored without an exception.
    logger->unsubscribeFromStatusLogs(77);

    logger->logStatusAsync(ERR_COMM, EDM, "f", "link %s", "lost");
    // 99 is no named status. It must still be stored and delivered, with UNKNOWN as its level and
    // a marker in front of its text.
    logger->logStatusBlocking(static_cast<Status>(99), SANG, "g", "odd");
    // Waits for the pending deliveries; counting before this could find fewer than four.
    logger->syncToStatusLogJobWorker();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(4u, received.size());
        EXPECT_EQ(std::make_tuple(ERR_COMM, EDM, std::string("link lost")), received[0]);
        EXPECT_EQ(received[0], received[1]);
        EXPECT_EQ(std::make_tuple(static_cast<Status>(99), SANG, std::string("odd")), received[2]);
    }
    // Keyed by source because the queued and the blocking record may be stored in either order.
    // The component's name takes the place of the logger's own source.
    std::map<std::string, std::map<std::string, std::string>> bySource;
    for (const auto& entry : waitForRecords(2)) {
        bySource[entry.at("S")] = entry;
    }
    ASSERT_EQ(2u, bySource.size());
    EXPECT_EQ("UNKNOWN", bySource["SANG"]["C"]);
    EXPECT_EQ("WARN: STATUSCODE ?!:odd", bySource["SANG"]["M"]);
    EXPECT_EQ("ERROR", bySource["EDM"]["C"]);
    EXPECT_EQ("ERR_COMM:link lost", bySource["EDM"]["M"]);
    EXPECT_EQ("f", bySource["EDM"]["F"]);
}

TEST_F(Facade, SubscribingLogsTheIdAsAnAddress)
{
    auto logger = connect();
    // The subscription messages are TRACE records, which the default mask leaves out.
    logger->setConfigMask(0xFF);
    logger->subscribeToStatusLogs(0xabcdef, [](Status, Component, const char*, unsigned) {});
    logger->unsubscribeFromStatusLogs(0xabcdef);
    logger->processPendingMessages();
    const auto entries = waitForRecords(2);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("Subscribe 0xabcdef to StatusLogs", entries[0].at("M"));
    EXPECT_EQ("TRACE", entries[0].at("C"));
    EXPECT_EQ("Unsubscribe 0xabcdef from StatusLogs", entries[1].at("M"));
}

TEST_F(Facade, DestroyingTheLoggerWritesWhatIsQueued)
{
    auto logger = connect();
    logger->log(WARN, "f", "last words");
    // The destructor must write the queue before it returns, as the list is read right after it
    // without waiting.
    logger.reset();
    const std::vector<std::string> records = list();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("last words", decode(records[0]).at("M"));
}

TEST_F(Facade, CachingAdmitsDebugButNotFinest)
{
    auto logger = connect(true);
    // Caching widens the default 0xF8 to 0xFE. That admits DEBUG and leaves out just bit 0x01, so
    // the FINEST record is dropped.
    EXPECT_EQ(0xFEu, logger->getConfigMask());
    logger->logSync(DEBUG, "f", "debug");
    logger->logSync(FINEST, "f", "finest");
    // Writes out the cached records; the list is read directly afterwards.
    logger->flushCache();
    const std::vector<std::string> records = list();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("debug", decode(records[0]).at("M"));
}

TEST_F(Facade, ConstructorChecks)
{
    // Null arguments are reported as logic errors, while a server that cannot be reached, as in
    // the last check, is a runtime error.
    EXPECT_EQ("Failed assertion: 'aSrc != nullptr' @[src/lib/tavrinolog/TavrinoLogger:91]",
              thrownText<std::logic_error>([] { TavrinoLogger logger(nullptr); }));
    EXPECT_EQ("Failed assertion: 'udsPath != nullptr' @[src/lib/tavrinolog/TavrinoLogger:73]",
              thrownText<std::logic_error>(
                  [] { TavrinoLogger logger("s", static_cast<const char*>(nullptr), "k", false, false); }));
    EXPECT_EQ(
        "Failed assertion: 'aHostname != nullptr' @[src/lib/tavrinolog/TavrinoLogger:51]",
        thrownText<std::logic_error>([] { TavrinoLogger logger("s", nullptr, 6379, "k", false, false); }));
    EXPECT_NE("", thrownText<std::runtime_error>(
                      [] { TavrinoLogger logger("s", "/nonexistent/redis.sock", "k", false, false); }));
}

TEST_F(Facade, TheTcpFormStoresLikeTheSocketForm)
{
    // A server of its own that listens on TCP. It starts empty, so the count of 1 can come only
    // from this logger.
    testsupport::RedisServer tcpServer(true);
    TavrinoLogger logger("tcp", "127.0.0.1", tcpServer.port(), DEFAULT_REDIS_KEY, false, false);
    logger.logSync(INFO, "f", "over tcp");
    EXPECT_EQ(1, logger.countLogs());
    const std::vector<std::string> names = logger.getLogClientNames();
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "tcp"));
}

// Resident memory of this process in bytes.
std::size_t residentBytes()
{
    // The first two fields are the total and the resident size in pages; with pages of 4096 bytes,
    // 1000 resident pages give 4096000. If the file cannot be read the result is 0.
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0;
    std::size_t resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Stops the server for as long as it lives; the server goes on also when the test fails.
class StoppedServer
{
public:
    // Remembers whether the signal was delivered, so that a failed stop is visible to the test and
    // is not followed by a SIGCONT.
    explicit StoppedServer(pid_t pid) : m_pid(pid) { m_stopped = ::kill(m_pid, SIGSTOP) == 0; }
    ~StoppedServer() { resume(); }
    // May be called more than once: the flag is cleared after the first time, so the destructor
    // then does nothing.
    void resume()
    {
        if (m_stopped) {
            ::kill(m_pid, SIGCONT);
            m_stopped = false;
        }
    }
    bool stopped() const { return m_stopped; }

private:
    pid_t m_pid;
    bool m_stopped = false;
};

TEST_F(Facade, WhileRedisStallsTheQueueStaysBoundedAndTheDropsAreReported)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500000;
    constexpr long long kTotal = static_cast<long long>(kThreads) * kPerThread;
    auto logger = connect();
    // The limit of 4000000 lies above the 2000000 records produced, so the list is not trimmed.
    // Trimmed records would be neither stored nor reported, and the sum below could not match.
    logger->setConfig(0xF8, 4000000, "");
    const std::size_t before = residentBytes();
    std::size_t grown = 0;
    {
        StoppedServer stall(server().pid());
        ASSERT_TRUE(stall.stopped());
        // Fixed before the producers start, so their running time is part of the ten seconds.
        const auto resumeAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t) {
            producers.emplace_back([&logger, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    // This call must not wait for Redis: the server resumes only after the
                    // producers are joined, so a blocking call would hang the test.
                    logger->log(INFO, "producer", "thread %d record %d", t, i);
                }
            });
        }
        for (std::thread& producer : producers) {
            producer.join();
        }
        // Measured while the server is still stopped, when the queue cannot have been written out.
        // The comparison keeps the unsigned difference from wrapping if memory shrank.
        const std::size_t after = residentBytes();
        grown = after > before ? after - before : 0;
        // The stall lasts its ten seconds also when the producers were quicker.
        std::this_thread::sleep_until(resumeAt);
    }
    RecordProperty("residentGrowthBytes", std::to_string(grown));
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "resident growth is not judged under AddressSanitizer (its quarantine keeps freed memory "
                    "resident)";
#endif
    // The limit is 64 MiB, 67108864 bytes, for two million records.
    EXPECT_LT(grown, std::size_t(64) << 20);

    // Every record is either stored or counted by a warning, once the queue has drained.
    const char* warnings =
        "local found = {} "
        "for _, entry in ipairs(redis.call('LRANGE', 'LOG:ENTRIES', 0, -1)) do "
        "if string.find(entry, '\"C\":\"WARN\"', 1, true) then found[#found + 1] = entry end "
        "end return found";
    long long dropped = 0;
    long long stored = 0;
    std::string lastLength;
    int unchanged = 0;
    const bool drained = testsupport::waitUntil(
        [&] {
            // The whole list is read only once it has stopped growing for a while.
            const std::string length = m_client.text("LLEN LOG:ENTRIES");
            if (length != lastLength) {
                lastLength = length;
                unchanged = 0;
                return false;
            }
            // The length must stay the same for 50 polls in a row. The counter starts again after
            // a scan, so a sum that does not match yet leads to another quiet period instead of a
            // scan on every poll.
            if (++unchanged < 50) {
                return false;
            }
            unchanged = 0;
            // The script filters inside the server, so just the warnings are sent over and not the
            // whole list.
            testsupport::RedisReplyPtr reply = m_client.command("EVAL %s 0", warnings);
            if (!reply || reply->type != REDIS_REPLY_ARRAY) {
                return false;
            }
            // Set back for each scan, because a repeated scan reads the same warnings again.
            dropped = 0;
            for (std::size_t i = 0; i < reply->elements; ++i) {
                const std::string text = decode(reply->element[i]->str).at("M");
                EXPECT_EQ(0u, text.find("Dropped ")) << text;
                // The prefix has 8 characters and stoll stops at the first character that is not a
                // digit, so "Dropped 1234 queued log messages" adds 1234.
                dropped += std::stoll(text.substr(8));
                EXPECT_NE(std::string::npos, text.find(" queued log messages (more than 100000 queued)"));
            }
            // The warnings are entries of the list themselves and have to be taken off: a length
            // of 150003 with 3 warnings means 150000 stored records, and 1850000 must then be
            // reported as dropped.
            stored = std::stoll(length) - static_cast<long long>(reply->elements);
            return stored + dropped == kTotal;
        },
        std::chrono::seconds(240));
    EXPECT_TRUE(drained) << "stored " << stored << ", dropped " << dropped;
    EXPECT_GT(dropped, 0);
    // At most two full queues of 100000 may be stored. More would mean that the queue had grown
    // past its bound during the stall.
    EXPECT_LE(stored, 2 * 100000);
}

} // namespace
