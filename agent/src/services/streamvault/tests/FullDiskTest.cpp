// A buffered stream on a SQLite file on a small tmpfs that the test fills and frees.
#include "ServiceFixture.h"
#include "SmallDisk.h"

#include "CachingStreamStorage.h"
#include "Rig.h"
#include "StreamStorageFlushTask.h"

#include <arvolt/service/DelayCalculator.h>

#include <gtest/gtest.h>

#include <Poco/Delegate.h>

namespace vault_test {
namespace {

// Counts messages, not occurrences: a text that contains the part twice adds 1.
std::size_t countContaining(LogCapture const& capture, Poco::Message::Priority priority,
                            std::string const& part)
{
    std::size_t n = 0;
    for (auto const& text : capture.texts(priority))
        n += text.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Returns the total over the four listed priorities rather than a yes or no. Messages of other
// priorities are not searched.
std::size_t anyContaining(LogCapture const& capture, std::string const& part)
{
    std::size_t n = 0;
    for (auto priority : {Poco::Message::PRIO_ERROR, Poco::Message::PRIO_WARNING, Poco::Message::PRIO_NOTICE,
                          Poco::Message::PRIO_INFORMATION})
        n += countContaining(capture, priority, part);
    return n;
}

// The upper end is left out, so range(0, 0) is empty and matches a recorder that has received
// nothing.
std::vector<int> range(int from, int to)
{
    std::vector<int> values;
    for (int v = from; v < to; ++v)
        values.push_back(v);
    return values;
}

// The longest wait of the buffered stream's storage back-off.
unsigned longestWait()
{
    // The limit is taken from a calculator stepped 100 times instead of being written as a number,
    // so the comparison follows the class's own arithmetic and time scale.
    arvolt::DelayCalculator delay(10, 1000, 10);
    for (int i = 0; i < 100; ++i)
        delay.calculate();
    return delay.value();
}

class FullDisk : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registerSqlite();
        arvolt::DelayCalculator::setTimeScaleForTesting(10);
    }
    static void TearDownTestSuite() { arvolt::DelayCalculator::setTimeScaleForTesting(1); }

    void SetUp() override
    {
        std::string const why = SmallDisk::unavailable();
        // A skip here leaves the disk and everything open() builds unset. TearDown still runs
        // after it, so it has to cope with null members.
        if (!why.empty())
            GTEST_SKIP() << why;
        disk = std::make_unique<SmallDisk>(2 << 20);
    }

    void TearDown() override
    {
        // The order follows the pointers. Both descriptors go first because they hold the stream
        // and the flush task. The delegate then leaves the storage's event before the flush task
        // it points to is destroyed, and the storage is released last.
        worker.reset();
        flusher.reset();
        if (flushTask)
            storage->needsFlush -=
                Poco::delegate(flushTask.get(), &arvolt::StreamStorageFlushTask::onNeedsFlush);
        flushTask.reset();
        buffered.reset();
        storage.reset();
    }

    // A buffered stream as the service builds it: its worker, and a flush thread that flushes when
    // the storage asks.
    void open(unsigned writeCache)
    {
        auto owned = std::make_unique<arvolt::SqliteStorage>(log.logger, "Stream", disk->file("vault.db"), 2,
                                                             1, nullptr, 1000, 0);
        // Kept before ownership moves on, so that stored() can count the rows in SQLite without
        // those still in the write cache.
        store = owned.get();
        storage = std::make_shared<arvolt::CachingStreamStorage>(log.logger, std::move(owned), *types.value,
                                                                 16, writeCache, 0, 0);
        worker = std::make_unique<arvolt::TaskDescriptor>(log.logger);
        flusher = std::make_unique<arvolt::TaskDescriptor>(log.logger);
        flushTask =
            std::make_unique<arvolt::StreamStorageFlushTask>(log.logger, "Stream", storage, flusher.get());
        // Connects the storage to the flush thread: when the write cache asks for a flush, the
        // task is told, and the flusher runs it apart from the delivering worker.
        storage->needsFlush += Poco::delegate(flushTask.get(), &arvolt::StreamStorageFlushTask::onNeedsFlush);
        flusher->addTask(flushTask.get());
        buffered = std::make_unique<arvolt::BufferedStream>(log.logger, "Stream", source, observed,
                                                            worker.get(), storage);
        buffered->subscribe(recorder.subscription());
        worker->addTask(buffered.get());
    }

    void setActive(bool active) { observed.pushNew(types.statusSample(active), CallerId()); }
    void push(int from, int to)
    {
        for (int v = from; v < to; ++v)
            source.pushNew(types.valueSample(v), CallerId());
    }
    std::uint32_t stored() { return store->recordsCount("incoming"); }

    std::unique_ptr<SmallDisk> disk;
    TestTypes types;
    CapturedLogger log{"VaultFullDisk"};
    TestSource source{types.value};
    TestSource observed{types.status};
    Recorder recorder;
    arvolt::SqliteStorage* store = nullptr;
    std::shared_ptr<arvolt::CachingStreamStorage> storage;
    std::unique_ptr<arvolt::BufferedStream> buffered;
    std::unique_ptr<arvolt::StreamStorageFlushTask> flushTask;
    std::unique_ptr<arvolt::TaskDescriptor> flusher;
    std::unique_ptr<arvolt::TaskDescriptor> worker;
};

TEST_F(FullDisk, DeliveriesAndLogLinesStayBoundedAndNothingIsLostOnceSpaceReturns)
{
    open(50);
    setActive(false);
    // The stream is inactive, so nothing is delivered yet. The 144 records are nine read-ahead
    // blocks of 16, and all are in the file before the disk fills.
    push(0, 144);
    storage->flush();
    ASSERT_EQ(stored(), 144u);
    disk->fill();
    setActive(true);
    // The delete after a delivered block needs space: every further read waits on the timer,
    // each wait longer, until the longest.
    ASSERT_TRUE(waitUntil([&] { return buffered->storageRetryDelay() >= longestWait(); }));
    // More records than the write cache holds: the flush fails and is tried again on its timer.
    push(144, 204);
    ASSERT_TRUE(waitUntil([&] {
        return countContaining(*log.capture, Poco::Message::PRIO_ERROR, "could not flush the storage") > 0;
    }));
    // One block of 16 can be delivered, but its rows cannot be deleted, so no further block may
    // follow. The count is taken once so that both checks below use the same number.
    std::size_t const deliveredWhileFull = recorder.count();
    EXPECT_LE(deliveredWhileFull, 16u);
    EXPECT_EQ(recorder.values(), range(0, static_cast<int>(deliveredWhileFull)));
    // The reads and the flush have been failing repeatedly, yet each problem is logged once, not
    // once per attempt.
    EXPECT_EQ(countContaining(*log.capture, Poco::Message::PRIO_WARNING, "could not access the storage"), 1u);
    EXPECT_EQ(countContaining(*log.capture, Poco::Message::PRIO_ERROR, "could not flush the storage"), 1u);

    disk->free();
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 204; }));
    // The exact list, 144 stored records and the 60 pushed later, shows that none was lost,
    // repeated or reordered by the retries.
    EXPECT_EQ(recorder.values(), range(0, 204));
    ASSERT_TRUE(waitUntil([&] { return stored() == 0; }));
    // Logged once the pass that found the storage working again ends.
    ASSERT_TRUE(waitUntil([&] {
        return countContaining(*log.capture, Poco::Message::PRIO_NOTICE, "reaches its storage again after") >
               0;
    }));
    EXPECT_EQ(countContaining(*log.capture, Poco::Message::PRIO_NOTICE, "reaches its storage again after"),
              1u);
    ASSERT_TRUE(waitUntil([&] {
        return countContaining(*log.capture, Poco::Message::PRIO_NOTICE, "flushed the storage of stream") ==
               1;
    }));
    EXPECT_EQ(countContaining(*log.capture, Poco::Message::PRIO_WARNING, "could not access the storage"), 1u);
    EXPECT_EQ(countContaining(*log.capture, Poco::Message::PRIO_ERROR, "could not flush the storage"), 1u);
    EXPECT_EQ(anyContaining(*log.capture, "Could not roll back"), 0u);
}

TEST_F(FullDisk, AFailedFlushIsReportedAndItsRecordsAreDeliveredLater)
{
    // A write cache of 1000 is far above the 50 records pushed, so they stay in memory until the
    // explicit flush.
    open(1000);
    setActive(false);
    push(0, 50);
    disk->fill();
    try {
        storage->flush();
        ADD_FAILURE() << "the flush returned on a full disk";
    } catch (arvolt::FlushFailedException const& e) {
        EXPECT_EQ(e.unwritten(), 50u);
    }
    // The failed flush leaves no partial rows behind: the file holds 0 records while the storage
    // still counts all 50, ready for the next flush.
    EXPECT_EQ(stored(), 0u);
    EXPECT_EQ(storage->recordsCountIncoming(), 50u);
    EXPECT_EQ(anyContaining(*log.capture, "Could not roll back"), 0u);

    disk->free();
    storage->flush();
    EXPECT_EQ(stored(), 50u);
    setActive(true);
    ASSERT_TRUE(waitUntil([&] { return recorder.count() >= 50; }));
    EXPECT_EQ(recorder.values(), range(0, 50));
}

TEST(FullDiskService, TheShutdownFlushLogsWhatItCouldNotWrite)
{
    // This test does not use the FullDisk fixture, so it makes its own check for the disk and
    // registers SQLite itself.
    std::string const why = SmallDisk::unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
    registerSqlite();
    SmallDisk disk(2 << 20);
    // Declared after the disk so that it is destroyed first, while the disk holding its database
    // still exists.
    VaultHarness harness;
    harness.init("<Storages><Storage><Name>s</Name><Backend>SQLite</Backend><Filename>" + disk.file("v.db") +
                 "</Filename><ReadAhead>10</ReadAhead><WriteCache>1000</WriteCache></Storage></Storages>"
                 "<Streams><Stream><Name>b</Name><Source>src</Source><Observe>status</Observe>"
                 "<Storage>s</Storage></Stream></Streams>");
    // No active status is pushed and the write cache takes 1000 records, so all 30 are still in
    // memory when shutdown() makes its flush. That is why the message names 30.
    for (int v = 0; v < 30; ++v)
        harness.streams.get("src").pushNew(harness.types.valueSample(v), CallerId());
    disk.fill();
    harness.vault->shutdown();
    EXPECT_EQ(countContaining(*harness.log.capture, Poco::Message::PRIO_ERROR,
                              "StreamVault could not write 30 records of stream \"b\" at shutdown"),
              1u);
    disk.free();
}

} // namespace
} // namespace vault_test
