#include "tavrinolog/LogRecord.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavutil/TavUtil.h"

#include "RedisSuite.h"
#include "testsupport/Wait.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

using namespace tgx;
using namespace tgx::tavrinoLogger;
using testsupport::thrownText;

namespace {

std::map<std::string, std::string> decode(const std::string& record)
{
    std::map<std::string, std::string> entry;
    json2Entry(entry, record.c_str());
    return entry;
}

class Facade : public RedisSuite
{
protected:
    std::unique_ptr<TavrinoLogger> connect(bool caching = false)
    {
        return std::make_unique<TavrinoLogger>("facade", socket().c_str(), DEFAULT_REDIS_KEY, false, caching);
    }
    // The records once there are n of them.
    std::vector<std::map<std::string, std::string>> waitForRecords(std::size_t n)
    {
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
    EXPECT_NE("AsyncLogger", entries[0].at("THR"));
}

TEST_F(Facade, MessagesAreCutAtTheirLimits)
{
    auto logger = connect();
    const std::string long1500(1500, 'x');
    logger->logSync(INFO, "f", "%s", long1500.c_str());
    logger->logOnce(INFO, "f", "%s", long1500.c_str());
    // Differs only after the 999th character: the same text once cut.
    logger->logOnce(INFO, "f", "%sy", std::string(999, 'x').c_str());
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
    logger->setConfigMask(0x08);
    std::mutex mutex;
    std::vector<std::tuple<Status, Component, std::string>> received;
    auto subscriber = [&](Status status, Component component, const char* text, unsigned length) {
        std::lock_guard<std::mutex> lock(mutex);
        received.emplace_back(status, component, std::string(text, length));
    };
    logger->subscribeToStatusLogs(2, subscriber);
    logger->subscribeToStatusLogs(1, subscriber);
    EXPECT_EQ(
        "Failed assertion 'm_statusSubscribers.insert(std::make_pair(subscriberAddress, subscriber)).second' "
        "Subscriber already exists @[src/lib/tavrinolog/TavrinoLogger:274]",
        thrownText<std::runtime_error>([&] { logger->subscribeToStatusLogs(1, subscriber); }));
    logger->unsubscribeFromStatusLogs(77);

    logger->logStatusAsync(ERR_COMM, EDM, "f", "link %s", "lost");
    logger->logStatusBlocking(static_cast<Status>(99), SANG, "g", "odd");
    logger->syncToStatusLogJobWorker();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(4u, received.size());
        EXPECT_EQ(std::make_tuple(ERR_COMM, EDM, std::string("link lost")), received[0]);
        EXPECT_EQ(received[0], received[1]);
        EXPECT_EQ(std::make_tuple(static_cast<Status>(99), SANG, std::string("odd")), received[2]);
    }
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
    logger.reset();
    const std::vector<std::string> records = list();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("last words", decode(records[0]).at("M"));
}

TEST_F(Facade, CachingAdmitsDebugButNotFinest)
{
    auto logger = connect(true);
    EXPECT_EQ(0xFEu, logger->getConfigMask());
    logger->logSync(DEBUG, "f", "debug");
    logger->logSync(FINEST, "f", "finest");
    logger->flushCache();
    const std::vector<std::string> records = list();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("debug", decode(records[0]).at("M"));
}

TEST_F(Facade, ConstructorChecks)
{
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
    testsupport::RedisServer tcpServer(true);
    TavrinoLogger logger("tcp", "127.0.0.1", tcpServer.port(), DEFAULT_REDIS_KEY, false, false);
    logger.logSync(INFO, "f", "over tcp");
    EXPECT_EQ(1, logger.countLogs());
    const std::vector<std::string> names = logger.getLogClientNames();
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "tcp"));
}

} // namespace
