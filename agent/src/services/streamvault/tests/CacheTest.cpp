/*
 * Tests a cache in front of an SQLite queue, and then the storage that keeps an incoming and an
 * outcoming queue behind such caching. Pushed records wait in memory until a flush writes them; a
 * reader calls recordAvailable, front and popFront in turn, and delivered rows are deleted from
 * the file. Tests open a second store or cache on the same file to see what a restart would find,
 * and use injected errors, damaged rows or a locked file to check that records are neither lost
 * nor reordered.
 */
#include "StoreFixture.h"

#include "CachingStreamStorage.h"
#include "ReadAheadStorageCache.h"

#include <gtest/gtest.h>

#include <Poco/Delegate.h>
#include <Poco/UUIDGenerator.h>

#include <set>
#include <thread>

namespace vault_test {
namespace {

using Record = arvolt::StreamStorage::Record;

// Counts the raises of a needsFlush event.
struct FlushRequests
{
    int count = 0;
    // Takes just the sender, the form Poco calls for an event without arguments. The count is a
    // plain int, so raising and reading must happen on one thread.
    void onRequest(void const*) { ++count; }
};

// A real SQLite store whose chosen operations fail as a broken database would.
class FailingStorage : public arvolt::Storage
{
public:
    explicit FailingStorage(std::unique_ptr<arvolt::SqliteStorage> inner) : inner_(std::move(inner)) {}

    // Holds the names of the operations that are to throw, spelled as in the fail calls. The
    // single-record forms of pushBack, front and popFront do not look at it, so an entry for
    // pushBack breaks block writes alone.
    std::set<std::string> failing;

    void pushBack(std::string const& key, Record const& record) override { inner_->pushBack(key, record); }
    Record front(std::string const& key) const override { return inner_->front(key); }
    void popFront(std::string const& key) override { inner_->popFront(key); }
    bool recordAvailable(std::string const& key) override { return inner_->recordAvailable(key); }
    bool moreRecordsAvailable(std::string const& key, std::uint32_t n) override
    {
        fail("moreRecordsAvailable");
        return inner_->moreRecordsAvailable(key, n);
    }
    std::uint32_t recordsCount(std::string const& key) override
    {
        fail("recordsCount");
        return inner_->recordsCount(key);
    }
    void pushBack(std::string const& key, std::vector<Record> const& records) override
    {
        // Throws before the inner store is touched, so an injected failure leaves the file as it
        // was.
        fail("pushBack");
        inner_->pushBack(key, records);
    }
    std::vector<Record> front(std::string const& key, std::uint32_t n) const override
    {
        fail("front");
        return inner_->front(key, n);
    }
    unsigned popFront(std::string const& key, std::uint32_t n) override
    {
        fail("popFront");
        return inner_->popFront(key, n);
    }
    unsigned popAll(std::string const& key) override
    {
        fail("popAll");
        return inner_->popAll(key);
    }
    void validDbVersionOrThrow(std::uint8_t v) override { inner_->validDbVersionOrThrow(v); }
    void pushBackInternal(std::string const& key, Record const& record) override
    {
        inner_->pushBackInternal(key, record);
    }
    void reject(std::string const& key, std::int64_t id, std::string const& reason) override
    {
        inner_->reject(key, id, reason);
    }

    unsigned generation() const override { return inner_->generation(); }

    arvolt::SqliteStorage& inner() { return *inner_; }

private:
    void fail(std::string const& operation) const
    {
        if (failing.count(operation) > 0)
            throw arvolt::Storage::StorageErrorException("disk I/O error in " + operation);
    }

    std::unique_ptr<arvolt::SqliteStorage> inner_;
};

class Cache : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerSqlite(); }

    std::unique_ptr<FailingStorage> openStore(unsigned lockTimeout = 60000)
    {
        return std::make_unique<FailingStorage>(std::make_unique<arvolt::SqliteStorage>(
            log.logger, "Stream", file, 2, 1, nullptr, 0, 0, lockTimeout));
    }

    // The cache gets the store by reference, so a test must keep the store alive longer. The key
    // given here is the one the tests use when they count rows.
    std::unique_ptr<arvolt::ReadAheadStorageCache> cacheOn(arvolt::Storage& store, unsigned readAhead,
                                                           unsigned writeCache)
    {
        return std::make_unique<arvolt::ReadAheadStorageCache>(log.logger, store, "incoming", *types.value,
                                                               readAhead, writeCache);
    }

    void push(arvolt::ReadAheadStorageCache& cache, int v, CallerId const& id = CallerId(),
              unsigned changeType = 0)
    {
        Sample sample = types.valueSample(v);
        cache.pushBack(
            Record(&sample, static_cast<arvolt::core::streamcore::StreamChangeType>(changeType), id));
    }

    // Delivers what is available, as the worker does.
    std::vector<int> drain(arvolt::ReadAheadStorageCache& cache, std::size_t limit = 1000)
    {
        std::vector<int> values;
        // The limit is tested first, so a drain that has reached it makes no further
        // recordAvailable call, which could read from the store or throw on an owed delete.
        while (values.size() < limit && cache.recordAvailable()) {
            Record record = cache.front();
            record.dispose = true;
            values.push_back(record.sample->GetInt32(0, 0));
            cache.popFront();
        }
        return values;
    }

    TestTypes types;
    TempDir dir;
    std::string file = dir.file("cache.db");
    CapturedLogger log{"VaultCache"};
};

TEST_F(Cache, FreshPushesGoOutBeforeAnyFlushAndNeverReachTheStore)
{
    auto store = openStore();
    auto cache = cacheOn(*store, 0, 100);
    EXPECT_FALSE(cache->recordAvailable());
    push(*cache, 1);
    push(*cache, 2);
    EXPECT_EQ(drain(*cache, 1), (std::vector<int>{1}));
    EXPECT_EQ(cache->fuzzyRecordsCount(), 1u);
    cache->flushRead();
    EXPECT_EQ(store->inner().recordsCount("incoming"), 0u);
    cache->flushWrite();
    // Value 1 was delivered from memory and is gone, so the flush writes just 2.
    EXPECT_EQ(store->inner().recordsCount("incoming"), 1u);
    EXPECT_EQ(drain(*cache), (std::vector<int>{2}));
    EXPECT_EQ(store->inner().recordsCount("incoming"), 0u);
}

TEST_F(Cache, CopiesWrittenByAFlushAreDeletedAfterDelivery)
{
    auto store = openStore();
    auto cache = cacheOn(*store, 4, 100);
    EXPECT_FALSE(cache->recordAvailable());
    for (int i = 1; i <= 3; ++i)
        push(*cache, i);
    cache->flushWrite();
    EXPECT_EQ(store->inner().recordsCount("incoming"), 3u);
    EXPECT_EQ(drain(*cache), (std::vector<int>{1, 2, 3}));
    // No flushRead is called here: the drain itself has to bring about the delete of the rows it
    // delivered.
    EXPECT_EQ(store->inner().recordsCount("incoming"), 0u);
}

TEST_F(Cache, StoredRecordsComeFirstAndCarryTheTimeOfReading)
{
    {
        auto store = openStore();
        auto cache = cacheOn(*store, 2, 100);
        CallerId const pusher = CallerId::generate(Poco::UUIDGenerator::defaultGenerator().createOne(), "p");
        for (int i = 1; i <= 5; ++i)
            push(*cache, i, pusher, i == 3 ? 7 : 0);
        cache->flushWrite();
    }
    auto store = openStore();
    auto cache = cacheOn(*store, 2, 100);
    // Taken after the five records were written, so a sample that came back with its old time
    // would fall below it.
    Poco::Timestamp const before;
    // Pushed before the first read, yet it has to come out last, behind the five from the file.
    push(*cache, 6);
    ASSERT_TRUE(cache->recordAvailable());
    std::vector<Delivery> got;
    while (cache->recordAvailable()) {
        Record record = cache->front();
        record.dispose = true;
        got.push_back({record.sample->GetInt32(0, 0), record.callerId, record.changeType});
        if (got.size() <= 5) {
            EXPECT_GE(record.sample->GetTimeStamp(), before);
        }
        cache->popFront();
    }
    ASSERT_EQ(got.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(got[i].value, i + 1);
        EXPECT_EQ(got[i].changeType, i == 2 ? 7u : 0u);
        // The pusher's id does not come back from the file: the five stored records return a
        // default one, while the change type 7 of the third survives.
        if (i < 5) {
            EXPECT_TRUE(got[i].callerId == CallerId());
        }
    }
}

TEST_F(Cache, FlushIsRequestedOncePerFullWriteCache)
{
    struct Case
    {
        unsigned writeCache;
        int pushes;
        int expected;
    };
    // Each case gives the write cache size, the pushes and the requests expected. Size 3 asks at
    // the third push and stays quiet up to the sixth, as no flush has come between; size 0 asks at
    // the first push.
    for (Case const c : {Case{3, 2, 0}, Case{3, 3, 1}, Case{3, 6, 1}, Case{0, 1, 1}, Case{0, 4, 1}}) {
        SCOPED_TRACE(std::to_string(c.writeCache) + "/" + std::to_string(c.pushes));
        TempDir own;
        auto store =
            std::make_unique<arvolt::SqliteStorage>(log.logger, "S", own.file("f.db"), 2, 1, nullptr, 0, 0);
        arvolt::ReadAheadStorageCache cache(log.logger, *store, "incoming", *types.value, 1, c.writeCache);
        FlushRequests requests;
        cache.needsFlush += Poco::delegate(&requests, &FlushRequests::onRequest);
        for (int i = 0; i < c.pushes; ++i)
            push(cache, i);
        EXPECT_EQ(requests.count, c.expected);
        cache.flushWrite();
        push(cache, 100);
        // The flush arms the request again. One more push is enough for size 0 to ask once more,
        // while size 3 holds 1 of 3 and stays quiet.
        EXPECT_EQ(requests.count, c.expected + (c.writeCache <= 1 ? 1 : 0));
        // The requests object is destroyed before the cache, so the delegate has to be removed
        // while both exist.
        cache.needsFlush -= Poco::delegate(&requests, &FlushRequests::onRequest);
    }
}

TEST_F(Cache, CountsStoreAndWriteCacheAndClearLeavesTheStore)
{
    auto store = openStore();
    auto cache = cacheOn(*store, 2, 100);
    for (int i = 0; i < 5; ++i)
        push(*cache, i);
    cache->flushWrite();
    push(*cache, 5);
    push(*cache, 6);
    EXPECT_EQ(cache->fuzzyRecordsCount(), 7u);
    // Makes the cache read ahead, so that clear has undelivered rows in memory to forget as well
    // as the unwritten 5 and 6. The drain below must then start again at 0.
    ASSERT_TRUE(cache->recordAvailable());
    cache->clear();
    EXPECT_EQ(store->inner().recordsCount("incoming"), 5u);
    EXPECT_EQ(cache->fuzzyRecordsCount(), 5u);
    EXPECT_EQ(drain(*cache), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(Cache, AFailedWriteKeepsTheRecordsInOrder)
{
    auto store = openStore();
    auto cache = cacheOn(*store, 10, 100);
    for (int i = 0; i < 3; ++i)
        push(*cache, i);
    store->failing = {"pushBack"};
    EXPECT_THROW(cache->flushWrite(), arvolt::Storage::StorageErrorException);
    // Nothing counted as stored; the records wait, and a push does not ask again for the flush
    // that failed (its caller retries).
    EXPECT_EQ(cache->unwrittenCount(), 3u);
    EXPECT_EQ(cache->fuzzyRecordsCount(), 3u);
    FlushRequests requests;
    cache->needsFlush += Poco::delegate(&requests, &FlushRequests::onRequest);
    push(*cache, 3);
    cache->needsFlush -= Poco::delegate(&requests, &FlushRequests::onRequest);
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(store->inner().recordsCount("incoming"), 0u);
    store->failing.clear();
    cache->flushWrite();
    EXPECT_EQ(cache->unwrittenCount(), 0u);
    EXPECT_EQ(cache->fuzzyRecordsCount(), 4u);
    EXPECT_EQ(store->inner().recordsCount("incoming"), 4u);
    // Drops the copies in memory, so the drain shows the order of the rows in the store.
    cache->clear();
    EXPECT_EQ(drain(*cache), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Cache, AFailedDeleteNeverLetsALaterDeleteTakeUndeliveredRows)
{
    auto store = openStore();
    {
        auto writer = cacheOn(*store, 1, 100);
        for (int i = 1; i <= 6; ++i)
            push(*writer, i);
        writer->flushWrite();
    }
    // With a read-ahead of 2 the first block is 1 and 2, and their delete falls due before 3 and 4
    // are read.
    auto cache = cacheOn(*store, 2, 100);
    store->failing = {"popFront"};
    EXPECT_EQ(drain(*cache, 2), (std::vector<int>{1, 2}));
    // The delete is tried again before the next read, whose failure the reader sees: nothing
    // delivered is read again meanwhile.
    EXPECT_THROW(cache->recordAvailable(), arvolt::Storage::StorageErrorException);
    EXPECT_THROW(cache->flushRead(), arvolt::Storage::StorageErrorException);
    EXPECT_EQ(store->inner().recordsCount("incoming"), 6u);
    store->failing.clear();
    // popFront removes a number of rows from the front, not named ones, so carrying out the owed
    // delete of 2 twice would take 3 and 4 undelivered.
    EXPECT_EQ(drain(*cache), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(store->inner().recordsCount("incoming"), 0u);
}

TEST_F(Cache, UnreadableRowsAreSetAsideAndTheQueueGoesOn)
{
    auto store = openStore();
    {
        auto writer = cacheOn(*store, 1, 100);
        for (int i = 1; i <= 4; ++i)
            push(*writer, i);
        writer->flushWrite();
    }
    FileView view(file);
    // The file is new, so row id and value agree: row 2 loses its metadata and row 3 gets other
    // sample bytes, which leaves 1 and 4 readable.
    view.execute("UPDATE \"Stream\" SET metadata = X'' WHERE id = 2");
    view.execute("UPDATE \"Stream\" SET data = X'0100' WHERE id = 3");
    auto cache = cacheOn(*store, 10, 100);
    EXPECT_EQ(drain(*cache), (std::vector<int>{1, 4}));
    EXPECT_EQ(view.count("Stream__arvolt_rejected"), 2);
    // Refused rows have to leave the main table too; left there, they would be met again at the
    // front of the queue.
    EXPECT_EQ(view.count("Stream"), 0);
    auto const errors = log.capture->texts(Poco::Message::PRIO_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    // The space after the number keeps a row such as 20 from matching.
    EXPECT_NE(errors[0].find("row 2 "), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("row 3 "), std::string::npos) << errors[1];
}

TEST_F(Cache, AReadBlockRefusedWholeGoesOnToTheRowsBehindItInTheSamePass)
{
    auto store = openStore();
    {
        auto writer = cacheOn(*store, 1, 2000);
        for (int i = 1; i <= 1000; ++i)
            push(*writer, i);
        writer->flushWrite();
    }
    FileView view(file);
    // Two whole read-ahead blocks of rows that no longer fit the stream type, as after a type change.
    view.execute("UPDATE \"Stream\" SET data = X'0100' WHERE id <= 32");
    // With blocks of 16, rows 1 to 16 and 17 to 32 are two blocks with nothing to deliver.
    // recordAvailable must read on past them, since a false would end the drain before 33.
    auto cache = cacheOn(*store, 16, 100);
    std::vector<int> expected;
    for (int i = 33; i <= 1000; ++i)
        expected.push_back(i);
    EXPECT_EQ(drain(*cache, 2000), expected);
    EXPECT_EQ(view.count("Stream__arvolt_rejected"), 32);
    EXPECT_EQ(view.count("Stream"), 0);
}

TEST_F(Cache, ALockedStoreLosesNoRecord)
{
    auto store = openStore(200);
    auto cache = cacheOn(*store, 10, 100);
    for (int i = 0; i < 3; ++i)
        push(*cache, i);
    {
        FileView holder(file);
        // A second connection holds the file locked, so the flush gives up after the short lock
        // timeout and throws. The three records must still be in memory for the flush that follows
        // the commit.
        holder.execute("BEGIN EXCLUSIVE");
        EXPECT_THROW(cache->flushWrite(), arvolt::Storage::StorageErrorException);
        holder.execute("COMMIT");
    }
    cache->flushWrite();
    EXPECT_EQ(store->inner().recordsCount("incoming"), 3u);
    cache->clear();
    EXPECT_EQ(drain(*cache), (std::vector<int>{0, 1, 2}));
}

class Caching : public Cache
{
protected:
    // Calling this twice on the same fixture opens the same file, which is how the restart test
    // gets its second run. With maxEntries at 0 that test stores 25 records without a refusal.
    std::unique_ptr<arvolt::CachingStreamStorage> openCaching(std::uint32_t maxEntries = 0,
                                                              std::uint32_t writeCache = 100)
    {
        return std::make_unique<arvolt::CachingStreamStorage>(
            log.logger,
            std::make_unique<arvolt::SqliteStorage>(
                log.logger, "Stream", file, arvolt::CachingStreamStorage::schemaVersion(),
                arvolt::CachingStreamStorage::dataVersion(), nullptr, 0, 0),
            *types.value, 10, writeCache, 250, maxEntries);
    }

    void pushIn(arvolt::StreamStorage& storage, int v)
    {
        Sample sample = types.valueSample(v);
        storage.pushBackIncoming(Record(&sample, arvolt::core::streamcore::NewSample, CallerId()));
    }
    void pushOut(arvolt::StreamStorage& storage, int v)
    {
        Sample sample = types.valueSample(v);
        storage.pushBackOutcoming(Record(&sample, arvolt::core::streamcore::NewSample, CallerId()));
    }
};

TEST_F(Caching, MaxEntriesDropsAreCountedPerQueue)
{
    // The limit holds for each queue apart: incoming refuses 3 and 4, while outcoming still takes
    // two and refuses its third. The number in the message is a running total, so incoming warns
    // with 1 and then with 2.
    auto storage = openCaching(2);
    pushIn(*storage, 1);
    pushIn(*storage, 2);
    pushIn(*storage, 3);
    pushIn(*storage, 4);
    pushOut(*storage, 1);
    pushOut(*storage, 2);
    pushOut(*storage, 3);
    EXPECT_EQ(log.capture->texts(Poco::Message::PRIO_WARNING),
              (std::vector<std::string>{
                  "CachingStreamStorage hit limit of 2 and ignored 1 incoming samples in total",
                  "CachingStreamStorage hit limit of 2 and ignored 2 incoming samples in total",
                  "CachingStreamStorage hit limit of 2 and ignored 1 outcoming samples in total",
              }));
    EXPECT_EQ(storage->flushFrequency(), 250u);
    EXPECT_TRUE(storage->needsBackgroundThread());
}

TEST_F(Caching, TruncateEmptiesMemoryAndFile)
{
    auto storage = openCaching();
    for (int i = 0; i < 4; ++i) {
        pushIn(*storage, i);
        pushOut(*storage, i);
    }
    storage->flush();
    // Added after the flush, so truncate finds records in memory as well as in the file.
    pushIn(*storage, 9);
    pushOut(*storage, 9);
    storage->truncate();
    EXPECT_EQ(storage->recordsCountIncoming(), 0u);
    EXPECT_EQ(storage->recordsCountOutcoming(), 0u);
    EXPECT_FALSE(storage->recordAvailableIncoming());
    EXPECT_FALSE(storage->recordAvailableOutcoming());
    EXPECT_EQ(FileView(file).count("Stream"), 0);
}

TEST_F(Caching, OrderIsKeptOverARestart)
{
    {
        auto storage = openCaching();
        for (int i = 0; i < 25; ++i)
            pushIn(*storage, i);
        // Takes 0 to 4 before anything is flushed. They must not come back after the restart, so
        // the second run expects 5 to 24.
        for (int i = 0; i < 5; ++i) {
            Record record = storage->copyFrontIncoming();
            record.dispose = true;
            storage->popFrontIncoming();
        }
        storage->flush();
    }
    auto storage = openCaching();
    std::vector<int> values;
    while (storage->recordAvailableIncoming()) {
        Record record = storage->copyFrontIncoming();
        record.dispose = true;
        values.push_back(record.sample->GetInt32(0, 0));
        storage->popFrontIncoming();
    }
    std::vector<int> expected;
    for (int i = 5; i < 25; ++i)
        expected.push_back(i);
    EXPECT_EQ(values, expected);
}

TEST_F(Caching, RelaysEachFlushRequest)
{
    auto storage = openCaching(0, 2);
    FlushRequests requests;
    storage->needsFlush += Poco::delegate(&requests, &FlushRequests::onRequest);
    pushIn(*storage, 1);
    pushIn(*storage, 2);
    pushOut(*storage, 1);
    pushOut(*storage, 2);
    pushIn(*storage, 3);
    // With a write cache of 2, each queue asks once when it holds 2, which makes two requests. The
    // third incoming push adds none, as that queue has already asked.
    EXPECT_EQ(requests.count, 2);
    storage->flush();
    pushIn(*storage, 4);
    pushIn(*storage, 5);
    // The flush emptied the write caches and armed the request again, so 4 and 5 fill the incoming
    // one a second time.
    EXPECT_EQ(requests.count, 3);
    storage->needsFlush -= Poco::delegate(&requests, &FlushRequests::onRequest);
}

} // namespace
} // namespace vault_test
