/*
 * Runs the log store and its queue against a real redis-server and reads the results back through
 * a separate client. A record passes through logFixed into the list LOG:ENTRIES and out on the
 * channel of the same name, while messageCounter counts it; without a connection it goes to
 * standard output. Further tests cover the list bound, the cached DEBUG records, the trap and live
 * subscription. The last ones put AsyncLogger in front of a subclassed store whose logFixed fails
 * or blocks on a chosen message, which makes queue failures and overflow repeatable.
 */
#include "tavrinolog/AsyncLogger.h"
#include "tavrinolog/TavrinoLoggerPimpl.h"
#include "tavutil/TavUtil.h"

#include "RedisSuite.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempDir.h"
#include "testsupport/Wait.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>

using namespace tgx;
using namespace tgx::tavrinoLogger;
using testsupport::thrownText;

namespace {

// The "M" member of a record as a JSON parser reads it; "<invalid>" when the record is not JSON.
std::string decodedMessage(const std::string& record)
{
    // A failed parse gives null, which cJSON_IsString answers with false and cJSON_Delete accepts.
    // The text is copied out before the tree that owns it is deleted.
    cJSON* root = cJSON_Parse(record.c_str());
    const cJSON* m = root != nullptr ? cJSON_GetObjectItemCaseSensitive(root, "M") : nullptr;
    const std::string text = cJSON_IsString(m) ? m->valuestring : "<invalid>";
    cJSON_Delete(root);
    return text;
}

class Store : public RedisSuite
{
protected:
    // The name given here becomes the S field of records logged with an empty source, and is also
    // the one listed by redisGetConfigSubscribers.
    std::unique_ptr<TavrinoLoggerPimpl> connect(bool caching = false)
    {
        return std::make_unique<TavrinoLoggerPimpl>("storetest", socket().c_str(), DEFAULT_REDIS_KEY, false,
                                                    caching);
    }
};

TEST_F(Store, ARecordReachesTheListAndTheChannelInItsLayout)
{
    // Redis does not keep channel messages for late subscribers, so the subscription has to stand
    // before the store logs. redisCommand also takes the SUBSCRIBE confirmation off the
    // connection, which leaves the record as the next reply.
    testsupport::RedisClient subscriber(socket());
    testsupport::RedisReplyPtr(
        static_cast<redisReply*>(redisCommand(subscriber.context(), "SUBSCRIBE LOG:ENTRIES")));
    auto store = connect();
    const double before = TavUtil::getUptime();
    // The record carries the name of the thread that calls logFixed, hence a thread of its own
    // named "writer". Joining it ensures that the record is stored before the list is read.
    std::thread([&store] {
        TavUtil::setCurrentThreadName("writer");
        EXPECT_EQ(1u, store->logFixed(INFO, "myFunction", "hello \"world\"", 0, std::string()));
    }).join();

    const std::vector<std::string> records = list();
    ASSERT_EQ(1u, records.size());
    std::map<std::string, std::string> fields;
    ASSERT_TRUE(json2Entry(fields, records[0].c_str())) << records[0];
    // The two times can't be predicted, so they are taken from the record itself and the
    // comparison checks the layout around them. Their decimals and their nearness to the real
    // clock are checked separately below.
    const std::string expected =
        "{\"TSE\":\"" + fields["TSE"] + "\", \"T\":\"" + fields["T"] + "\", \"P\":\"" +
        std::to_string(::getpid()) +
        "\", \"THR\":\"writer\", \"C\":\"INFO\", \"S\":\"storetest\", \"F\":\"myFunction\", "
        "\"M\":\"hello \\\"world\\\"\"}";
    EXPECT_EQ(expected, records[0]);
    // Counts the digits after the point: in 1700000000.123457 the size is 17 and the point sits at
    // 10, so 17 - 10 - 1 = 6.
    EXPECT_EQ(6u, fields["TSE"].size() - fields["TSE"].find('.') - 1);
    EXPECT_EQ(4u, fields["T"].size() - fields["T"].find('.') - 1);
    EXPECT_NEAR(before, std::stod(fields["T"]), 5.0);
    EXPECT_NEAR(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(),
                std::stod(fields["TSE"]), 60.0);

    redisReply* message = nullptr;
    ASSERT_EQ(REDIS_OK, redisGetReply(subscriber.context(), reinterpret_cast<void**>(&message)));
    testsupport::RedisReplyPtr owned(message);
    // A published message arrives as three elements: the kind, the channel and the payload.
    ASSERT_EQ(3u, message->elements);
    EXPECT_EQ("message", std::string(message->element[0]->str));
    EXPECT_EQ("LOG:ENTRIES", std::string(message->element[1]->str));
    EXPECT_EQ(records[0], std::string(message->element[2]->str));

    EXPECT_EQ(1u, store->getMessageCounter());
    EXPECT_EQ(1, store->countLogs());
    EXPECT_EQ("1", m_client.text("GET messageCounter"));
}

TEST_F(Store, TheListKeepsTheNewestMaxRecordsAndTheCounterCountsAll)
{
    auto store = connect();
    // With a bound of 3, five records leave 3, 4 and 5 in the list. The bound does not touch the
    // counter, which still reaches 5.
    store->setConfig(0xF8, 3, "");
    for (int i = 1; i <= 5; ++i) {
        store->logFixed(INFO, "f", ("record " + std::to_string(i)).c_str(), 0, std::string());
    }
    const std::vector<std::string> records = list();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("record 3", decodedMessage(records[0]));
    EXPECT_EQ("record 4", decodedMessage(records[1]));
    EXPECT_EQ("record 5", decodedMessage(records[2]));
    EXPECT_EQ("5", m_client.text("GET messageCounter"));
    EXPECT_EQ(3, store->countLogs());
    EXPECT_TRUE(store->deleteLogs());
    EXPECT_EQ(0, store->countLogs());
}

TEST_F(Store, WithoutRedisEveryRecordIsOneLineOnStandardOutput)
{
    // Constructed with a name alone, the store has no connection: logFixed then returns 0 instead
    // of a counter value, and countLogs reports 0.
    TavrinoLoggerPimpl store("printer");
    EXPECT_FALSE(store.isConnected());
    testing::internal::CaptureStdout();
    // A null function is written as "Undefined" and an empty source as the store's name. The
    // newline is escaped, which keeps the record on a single line.
    EXPECT_EQ(0u, store.logFixed(WARN, nullptr, "first\nline", 0, std::string()));
    EXPECT_EQ(0u, store.logFixed(INFO, "f", "second", 0, "EDM"));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(2, std::count(out.begin(), out.end(), '\n'));
    const std::string first = out.substr(0, out.find('\n'));
    EXPECT_NE(std::string::npos,
              first.find("\"C\":\"WARN\", \"S\":\"printer\", \"F\":\"Undefined\", \"M\":\"first\\nline\"}"));
    EXPECT_NE(std::string::npos, out.find("\"S\":\"EDM\", \"F\":\"f\", \"M\":\"second\"}\n"));
    EXPECT_EQ(0, store.countLogs());
    // The text includes the source position of the assertion, so moving code in TavrinoLoggerPimpl
    // changes what is expected here.
    EXPECT_EQ("Failed assertion 'isConnected()' Not connected to redis "
              "@[src/lib/tavrinolog/TavrinoLoggerPimpl:512]",
              thrownText<std::runtime_error>([&] { store.redisPushLog("x", 1); }));
}

TEST_F(Store, ConnectionFailuresThrow)
{
    EXPECT_NE("", thrownText<std::runtime_error>([] {
                  TavrinoLoggerPimpl store("x", "/nonexistent/redis.sock", DEFAULT_REDIS_KEY, false, false);
              }));
    EXPECT_NE("", thrownText<std::logic_error>([] { TavrinoLoggerPimpl store(nullptr); }));
    EXPECT_NE("", thrownText<std::logic_error>(
                      [] { TavrinoLoggerPimpl store("x", nullptr, DEFAULT_REDIS_KEY, false, false); }));
}

// Every record, however its message is made, stays at most 1299 characters, ends with the closing
// quotation mark and brace, and reads as JSON both here and in Redis's own Lua.
TEST_F(Store, EscapedAndCutRecordsStayValidJson)
{
    struct Case
    {
        const char* name;
        std::string message;
        std::string decoded; // empty: a prefix of the message
    };
    // The three escape cases shift the run of escapes by one character each, so the limit falls at
    // a different place within a two-character escape. Cutting between its halves would leave a
    // lone backslash that swallows the closing quotation mark. The 1000 quotation marks double to
    // 2000 characters, so they are cut although the message itself is shorter than the limit.
    const std::vector<Case> cases = {
        {"quote", "say \"hi\"", ""},
        {"backslash and solidus", "C:\\dir/file", ""},
        {"control bytes", "\x01\x02\t\n\x7F", "##\t\n#"},
        {"two-byte character", "\xC3\xA4", "##"},
        {"999 characters", std::string(999, 'a'), ""},
        {"1000 characters", std::string(1000, 'b'), ""},
        {"1299 characters", std::string(1299, 'c'), ""},
        {"1300 characters", std::string(1300, 'd'), ""},
        {"1000 quotation marks", std::string(1000, '"'), ""},
        {"cut at an escape, even", std::string(1000, 'e') + std::string(300, '\\'), ""},
        {"cut at an escape, odd", std::string(1001, 'e') + std::string(300, '\\'), ""},
        {"cut at an escape, solidus", std::string(1002, 'e') + std::string(300, '/'), ""},
    };
    auto store = connect();
    for (const Case& c : cases) {
        // Emptied for each case, so that the single record found is the one just logged.
        store->deleteLogs();
        store->logFixed(INFO, "f", c.message.data(), static_cast<unsigned>(c.message.size()), std::string());
        const std::vector<std::string> records = list();
        ASSERT_EQ(1u, records.size()) << c.name;
        const std::string& record = records[0];
        EXPECT_LE(record.size(), 1299u) << c.name;
        EXPECT_EQ("\"}", record.substr(record.size() - 2)) << c.name;
        const std::string decoded = decodedMessage(record);
        if (c.decoded.empty()) {
            // The decoded text must be the start of the message. This catches a broken record too,
            // since "<invalid>" starts none of the messages.
            EXPECT_EQ(0u, c.message.find(decoded)) << c.name;
        } else {
            EXPECT_EQ(c.decoded, decoded) << c.name;
        }
        // %b passes the record with its size, so Redis receives exactly the stored bytes whatever
        // they contain.
        const std::string lua =
            m_client.text("EVAL %s 0 %b", "return cjson.decode(ARGV[1])['M']", record.data(), record.size());
        EXPECT_EQ(decoded, lua) << c.name;
        // An escape is kept whole or left out: at 1298 characters a further one would need 1300,
        // so the record stays at 1298.
        if (decoded.size() < c.message.size()) {
            // Cut no shorter than needed: at most one character of room left over.
            EXPECT_GE(record.size(), 1298u) << c.name;
        }
    }
}

TEST_F(Store, TheTrapEndsTheProcessAfterTheMatchingRecordWasStored)
{
    const std::string path = socket();
    // The signal would end the test program too, so the store runs in a child process. The list
    // lives in the server and can still be read after the child is gone.
    const testsupport::ChildOutcome outcome = testsupport::runInChild(
        [&path] {
            // The sanitizers' own handler would turn the signal into an exit.
            std::signal(SIGSEGV, SIG_DFL);
            TavrinoLoggerPimpl store("trapper", path.c_str(), DEFAULT_REDIS_KEY, false, false);
            // The trap expression has to match the whole message: "xabc" and "abcx" contain it and
            // pass, and "abc" alone raises the signal. All three records are in the list
            // afterwards, so storing comes before the trap.
            store.setConfig(0xF8, 80000, "abc");
            store.logFixed(INFO, "f", "xabc", 0, std::string());
            store.logFixed(INFO, "f", "abcx", 0, std::string());
            store.logFixed(INFO, "f", "abc", 0, std::string());
            return std::string("the trap did not fire");
        },
        testsupport::ChildEnding::Own);
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ("", outcome.failure);
    EXPECT_EQ(SIGSEGV, outcome.signal);
    const std::vector<std::string> records = list();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("abc", decodedMessage(records[2]));
}

TEST_F(Store, AnInvalidTrapExpressionMatchesNothing)
{
    auto store = connect();
    // An expression that does not compile neither throws here nor is compared as plain text: the
    // identical message is logged as usual.
    store->setConfig(0xF8, 80000, "(unclosed");
    EXPECT_EQ(1u, store->logFixed(INFO, "f", "(unclosed", 0, std::string()));
}

// n DEBUG records "d1".."dn" through a caching store.
void logDebug(TavrinoLoggerPimpl& store, int n)
{
    for (int i = 1; i <= n; ++i) {
        const std::string text = "d" + std::to_string(i);
        store.logFixed(DEBUG, "f", text.c_str(), 0, std::string());
    }
}

TEST_F(Store, TheCacheTrimsTheOldestCachedRecordsAtItsLimit)
{
    auto store = connect(true);
    // With caching on, the mask starts at 0xFE; disableCaching brings it to 0xF8.
    EXPECT_EQ(0xFEu, store->getConfigMask());
    // 1500 cached records are still left alone. The 1501st has the cache cut back to its newest
    // 1000, d502 to d1501, so trimming happens in batches and not on every record.
    logDebug(*store, 1500);
    EXPECT_EQ(1500, store->countLogs());
    store->logFixed(INFO, "f", "kept", 0, std::string());
    store->logFixed(DEBUG, "f", "d1501", 0, std::string());
    const std::vector<std::string> records = list();
    ASSERT_EQ(1001u, records.size());
    EXPECT_EQ("d502", decodedMessage(records.front()));
    // The INFO record is not part of the cache and keeps its place in time: d502 to d1500 fill
    // positions 0 to 998, "kept" is at 999 and d1501 comes last.
    EXPECT_EQ("kept", decodedMessage(records[999]));
    EXPECT_EQ("d1501", decodedMessage(records.back()));
    EXPECT_FALSE(store->isCacheEmpty());
}

TEST_F(Store, TheCacheFollowsAListBoundOtherThanTheDefault)
{
    auto store = connect(true);
    // The list bound and the cache limit work together here. The bound removes the oldest records
    // of whatever category, i1 to i101, while the cache trim takes out DEBUG records from the
    // middle of the list, behind i600.
    store->setConfig(0xF8, 2000, "");
    for (int i = 1; i <= 600; ++i) {
        store->logFixed(INFO, "f", ("i" + std::to_string(i)).c_str(), 0, std::string());
    }
    logDebug(*store, 1501);
    // 2101 stored, 2000 kept: i102..i600, then the newest 1000 cached records.
    const std::vector<std::string> records = list();
    // 499 INFO records, i102 to i600, plus 1000 cached ones make 1499.
    ASSERT_EQ(1499u, records.size());
    EXPECT_EQ("i102", decodedMessage(records.front()));
    EXPECT_EQ("i600", decodedMessage(records[498]));
    EXPECT_EQ("d502", decodedMessage(records[499]));
    EXPECT_EQ("d1501", decodedMessage(records.back()));
}

TEST_F(Store, CachedRecordsLeaveWithTheStoreAndStayWhenFlushed)
{
    {
        // The end of this block destroys the store, and its three DEBUG records leave the list
        // with it. The INFO and FINEST records were not cached and remain.
        auto store = connect(true);
        logDebug(*store, 3);
        store->logFixed(INFO, "f", "info", 0, std::string());
        store->logFixed(FINEST, "f", "finest is not cached", 0, std::string());
    }
    std::vector<std::string> records = list();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("info", decodedMessage(records[0]));

    auto store = connect(true);
    logDebug(*store, 2);
    // Flushing makes the cached records permanent: the store forgets that they were cached, so its
    // destruction no longer removes them. Two from the first block and these two make 4.
    store->flushCache();
    EXPECT_TRUE(store->isCacheEmpty());
    store.reset();
    EXPECT_EQ(4u, list().size());
}

TEST_F(Store, TrimCacheChecksTheMask)
{
    auto store = connect(true);
    logDebug(*store, 2);
    // The config mask decides whether trimCache may run: with 0xFE it arrives at a zero mask and
    // throws, with 0xFF it goes ahead. Its argument is the number of cached records to keep, so
    // trimCache(2) leaves both.
    store->setConfigMask(0xFE);
    EXPECT_EQ("Failed assertion 'logMask > 0' Given mask is equal to zero "
              "@[src/lib/tavrinolog/TavrinoLoggerPimpl:248]",
              thrownText<std::invalid_argument>([&] { store->trimCache(1); }));
    store->setConfigMask(0xFF);
    store->trimCache(2);
    EXPECT_EQ(2u, list().size());
}

TEST_F(Store, DisablingCachingRemovesTheCachedRecords)
{
    auto store = connect(true);
    logDebug(*store, 2);
    store->logFixed(INFO, "f", "info", 0, std::string());
    // Switching caching off drops what is cached instead of keeping it, unlike flushCache: both
    // DEBUG records go and the INFO record stays.
    store->disableCaching();
    EXPECT_EQ(0xF8u, store->getConfigMask());
    EXPECT_TRUE(store->isCacheEmpty());
    ASSERT_EQ(1u, list().size());
}

TEST_F(Store, FilteredAndDecodedReading)
{
    auto store = connect();
    store->logFixed(INFO, "f", "one", 0, std::string());
    store->logFixed(WARN, "f", "two", 0, std::string());
    std::vector<std::map<std::string, std::string>> entries;
    // The filter is a Lua expression evaluated in Redis, with entry holding the raw JSON text of a
    // record. The range 0 to -1 covers the whole list.
    ASSERT_TRUE(store->getLogEntriesFiltered(entries, 0, -1, "cjson.decode(entry)['C'] == 'WARN'"));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("two", entries[0]["M"]);
    m_client.command("RPUSH LOG:ENTRIES %s", "not json");
    // A null filter lets every record through. The vector still holds one entry from the call
    // before and ends with three, so the results replace its content and are not appended.
    ASSERT_TRUE(store->getLogEntriesFiltered(entries, 0, -1, nullptr));
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("one", entries[0]["M"]);
    // A list element that isn't JSON is not skipped: it yields this placeholder, which has no TSE
    // key. Positions in the result therefore still match those in the list.
    const std::map<std::string, std::string> unrecognized = {{"T", "?"},
                                                             {"P", "?"},
                                                             {"THR", "?"},
                                                             {"C", "?"},
                                                             {"S", "?"},
                                                             {"F", "?"},
                                                             {"M", "Unrecognized entry"}};
    EXPECT_EQ(unrecognized, entries[2]);
    // The broken Lua makes Redis answer with an error, reply type 6 in hiredis, which surfaces as
    // an exception. Comparing the position with 0 checks the beginning only, because the rest is
    // Redis's own wording.
    EXPECT_EQ(0u, thrownText<std::runtime_error>([&] {
                      store->getRawLogEntriesFiltered(0, -1, "nil +");
                  }).find("Failed assertion 'not (reply->type == 6)' Reply type is error: "));
    EXPECT_NE(std::vector<std::string>{}, store->redisGetConfigSubscribers());
    const std::vector<std::string> names = store->redisGetConfigSubscribers();
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "storetest"));
}

// receiveOne gets nothing but the entry, so the path reaches it through this global, which must be
// set before the child starts.
std::string g_receivedPath;

void receiveOne(std::map<std::string, std::string>& entry)
{
    // The file is written before _exit, which ends the child at once, without destructors, from
    // inside the subscription callback.
    testsupport::writeFile(g_receivedPath, entry["C"] + " " + entry["M"]);
    ::_exit(0);
}

TEST_F(Store, SubscribersReceiveLiveRecords)
{
    testsupport::TempDir dir;
    g_receivedPath = dir.file("received");
    const std::string path = socket();
    testsupport::ChildOutcome outcome;
    std::atomic<bool> done{false};
    // runInChild delivers its outcome when the child has ended, so it needs a thread while this
    // one logs. The outcome is stored before done is set, and is read only after the join.
    std::thread child([&outcome, &path, &done] {
        outcome = testsupport::runInChild(
            [&path] {
                TavrinoLoggerPimpl listener("listener", path.c_str(), DEFAULT_REDIS_KEY, false, false);
                listener.subscribeLatest(receiveOne);
                return std::string("the subscription ended");
            },
            testsupport::ChildEnding::Own);
        done = true;
    });
    // The reply holds the channel name followed by its number of subscribers.
    const bool subscribed = testsupport::waitUntil([this] {
        testsupport::RedisReplyPtr reply = m_client.command("PUBSUB NUMSUB LOG:ENTRIES");
        return reply && reply->elements == 2 && reply->element[1]->integer >= 1;
    });
    auto store = connect();
    // Until the child has its record: one logged before its subscription took would be missed.
    while (!done) {
        store->logFixed(WARN, "f", "live", 0, std::string());
        testsupport::waitUntil([&done] { return done.load(); }, std::chrono::milliseconds(200));
    }
    child.join();
    // Asserted only after the join: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable would terminate the program.
    ASSERT_TRUE(subscribed);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ("WARN live", testsupport::readFile(g_receivedPath));
}

// A store whose writer fails on the message "boom".
class FailingStore : public TavrinoLoggerPimpl
{
public:
    using TavrinoLoggerPimpl::TavrinoLoggerPimpl;
    std::uint64_t logFixed(Category category, const char* function, const char* message, unsigned length,
                           std::chrono::duration<double> const& uptime, std::string const& threadName,
                           std::string const& source) override
    {
        // Throws before the base class is called, so "boom" itself never reaches the list.
        if (std::string(message, length) == "boom") {
            throw std::runtime_error("writer failed");
        }
        return TavrinoLoggerPimpl::logFixed(category, function, message, length, uptime, threadName, source);
    }
};

TEST_F(Store, AfterAFailedPassNoRecordIsStoredTwiceAndTheOrderHolds)
{
    FailingStore store("failing", socket().c_str(), DEFAULT_REDIS_KEY, false, false);
    testing::internal::CaptureStdout();
    {
        // The queue refers to the store and so must be destroyed first; the block also ends it
        // before the list is read.
        AsyncLogger queue(store);
        for (const char* text : {"A", "B", "boom", "C"}) {
            queue.addLogMessage(INFO, text, "f", "");
        }
        try {
            queue.processPendingMessages();
        } catch (const std::runtime_error&) {
            // The queue thread may have run the failing pass instead.
        }
        queue.addLogMessage(INFO, "D", "f", "");
        queue.processPendingMessages();
    }
    testing::internal::GetCapturedStdout();
    std::vector<std::string> messages;
    for (const std::string& record : list()) {
        messages.push_back(decodedMessage(record));
    }
    // A and B were written before the failure and are not repeated, "boom" is lost, and C is still
    // written ahead of the later D.
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C", "D"}), messages);
}

// A store that keeps what it is given, and holds the writer inside the message "hold" until opened.
class RecordingStore : public TavrinoLoggerPimpl
{
public:
    RecordingStore() : TavrinoLoggerPimpl("recording") {}
    std::uint64_t logFixed(Category category, const char*, const char* message, unsigned length,
                           std::chrono::duration<double> const&, std::string const&,
                           std::string const&) override
    {
        // A length of 0 means that the message is NUL-terminated and has to be measured.
        const std::string text(message, length == 0 ? std::strlen(message) : length);
        if (text == "hold") {
            // Waits before taking the mutex, so the blocked writer holds no lock.
            gate.wait();
        }
        std::lock_guard<std::mutex> lock(mutex);
        written.push_back(std::string(cat2String(category)) + " " + text);
        return 0;
    }
    testsupport::Gate gate;
    std::mutex mutex;
    std::vector<std::string> written;
};

TEST_F(Store, BeyondTheQueueLimitTheOldestAreDroppedWithOneWarning)
{
    RecordingStore store;
    {
        AsyncLogger queue(store);
        queue.addLogMessage(INFO, "hold", "f", "");
        // Once the writer is inside "hold", that message no longer takes up room in the queue.
        // Without this wait the number of dropped messages would depend on timing.
        store.gate.waitEntered();
        const std::size_t total = AsyncLogger::MAX_QUEUED + 5;
        for (std::size_t i = 0; i < total; ++i) {
            queue.addLogMessage(INFO, std::to_string(i), "f", "");
        }
        store.gate.open();
        queue.processPendingMessages();
    }
    // With a limit of 100000, 100005 messages are queued and the oldest five, 0 to 4, are dropped.
    // What is written is "hold", one warning and 5 to 100004, which makes the limit plus 2. The
    // warning stands where the dropped messages would have been.
    ASSERT_EQ(AsyncLogger::MAX_QUEUED + 2, store.written.size());
    EXPECT_EQ("INFO hold", store.written[0]);
    EXPECT_EQ("WARN Dropped 5 queued log messages (more than 100000 queued)", store.written[1]);
    EXPECT_EQ("INFO 5", store.written[2]);
    EXPECT_EQ("INFO 100004", store.written.back());
}

} // namespace
