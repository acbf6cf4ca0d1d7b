/*
 * Runs the in-memory stream store through its two queues, incoming and outcoming, mostly with one
 * test body per behaviour that is driven over a table of member pointers. Records go in wrapping a
 * sample that the caller keeps, and they come out as copies with a sample of their own, which the
 * reader claims through the dispose flag. The tests fix the order, the limit and its warnings, the
 * emptying of both queues and the rules for copying a record.
 */
#include "VaultFixture.h"

#include "MemoryStreamStorage.h"
#include "StreamStorage.h"

#include <gtest/gtest.h>

#include <memory>

namespace vault_test {
namespace {

using Record = arvolt::StreamStorage::Record;

// The operations of one queue as pointers to members of the base class. Calling a virtual function
// through such a pointer still reaches the override of the storage object it is applied to.
struct Queue
{
    char const* name;
    void (arvolt::StreamStorage::*push)(Record const&);
    Record (arvolt::StreamStorage::*copyFront)() const;
    void (arvolt::StreamStorage::*popFront)();
    bool (arvolt::StreamStorage::*available)();
    std::uint32_t (arvolt::StreamStorage::*count)();
};

// The order matters: the limit test takes index 0 as incoming and index 1 as outcoming.
Queue const queues[] = {
    {"incoming", &arvolt::StreamStorage::pushBackIncoming, &arvolt::StreamStorage::copyFrontIncoming,
     &arvolt::StreamStorage::popFrontIncoming, &arvolt::StreamStorage::recordAvailableIncoming,
     &arvolt::StreamStorage::recordsCountIncoming},
    {"outcoming", &arvolt::StreamStorage::pushBackOutcoming, &arvolt::StreamStorage::copyFrontOutcoming,
     &arvolt::StreamStorage::popFrontOutcoming, &arvolt::StreamStorage::recordAvailableOutcoming,
     &arvolt::StreamStorage::recordsCountOutcoming},
};

class MemoryStorage : public ::testing::Test
{
protected:
    // The record only points at a local sample that dies on return, so the values read back later
    // show that the storage took a copy during the push.
    void push(arvolt::StreamStorage& storage, Queue const& q, int v)
    {
        Sample sample = types.valueSample(v);
        (storage.*q.push)(Record(&sample, arvolt::core::streamcore::NewSample, CallerId()));
    }
    // Leaves the record in the queue, so a caller that wants the next one must pop as well.
    // Setting dispose makes the local record responsible for the copied sample, and the value is
    // read before that record goes away.
    int front(arvolt::StreamStorage& storage, Queue const& q)
    {
        Record record = (storage.*q.copyFront)();
        record.dispose = true;
        return record.sample->GetInt32(0, 0);
    }

    TestTypes types;
    CapturedLogger log{"VaultMemory"};
};

TEST_F(MemoryStorage, KeepsEachQueueInOrderAndUnlimitedAtZero)
{
    for (auto const& q : queues) {
        SCOPED_TRACE(q.name);
        arvolt::MemoryStreamStorage storage(types.value, 0, log.logger);
        EXPECT_FALSE((storage.*q.available)());
        for (int i = 0; i < 1000; ++i)
            push(storage, q, i);
        EXPECT_EQ((storage.*q.count)(), 1000u);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE((storage.*q.available)());
            ASSERT_EQ(front(storage, q), i);
            (storage.*q.popFront)();
        }
        EXPECT_FALSE((storage.*q.available)());
    }
}

// With a limit of 3, pushing 1 to 5 keeps 1, 2, 3 and ignores 4 and 5, separately in each queue.
TEST_F(MemoryStorage, LimitDropsTheNewestCountedPerQueue)
{
    arvolt::MemoryStreamStorage storage(types.value, 3, log.logger);
    for (auto const& q : queues)
        for (int i = 1; i <= 5; ++i)
            push(storage, q, i);
    (storage.*queues[0].popFront)();
    // The pop left 2 and 3 in the incoming queue, so 6 fits and 7 is ignored again.
    push(storage, queues[0], 6);
    push(storage, queues[0], 7);
    for (auto const& q : queues)
        EXPECT_EQ((storage.*q.count)(), 3u);
    EXPECT_EQ(front(storage, queues[0]), 2);
    EXPECT_EQ(front(storage, queues[1]), 1);
    auto const warnings = log.capture->texts(Poco::Message::PRIO_WARNING);
    // The number ignored is a running total per queue. The accepted 6 does not reset it, so
    // dropping 7 reports 3 incoming samples.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "MemoryStreamStorage hit limit of 3 and ignored 1 incoming samples in total",
                            "MemoryStreamStorage hit limit of 3 and ignored 2 incoming samples in total",
                            "MemoryStreamStorage hit limit of 3 and ignored 1 outcoming samples in total",
                            "MemoryStreamStorage hit limit of 3 and ignored 2 outcoming samples in total",
                            "MemoryStreamStorage hit limit of 3 and ignored 3 incoming samples in total",
                        }));
}

TEST_F(MemoryStorage, TruncateEmptiesBothQueues)
{
    arvolt::MemoryStreamStorage storage(types.value, 0, log.logger);
    for (auto const& q : queues)
        for (int i = 0; i < 4; ++i)
            push(storage, q, i);
    storage.truncate();
    for (auto const& q : queues) {
        EXPECT_FALSE((storage.*q.available)());
        EXPECT_EQ((storage.*q.count)(), 0u);
    }
}

TEST_F(MemoryStorage, RefusesStatisticsAndWantsNoFlushing)
{
    arvolt::MemoryStreamStorage storage(types.value, 0, log.logger);
    // Even a null hook is refused, so the exception does not depend on what is passed.
    arvolt::BufferedStreamStats* none = nullptr;
    try {
        storage.setStats(none);
        FAIL() << "no exception";
    } catch (std::logic_error const& e) {
        EXPECT_STREQ(e.what(), "Stats framework not implemented for `MemoryStreamStorage`");
    }
    EXPECT_EQ(storage.stats(), nullptr);
    EXPECT_EQ(storage.flushFrequency(), 0u);
    EXPECT_FALSE(storage.needsBackgroundThread());
}

TEST_F(MemoryStorage, CopiesAreIndependentAndTheQueueOwnsItsOwn)
{
    arvolt::MemoryStreamStorage storage(types.value, 0, log.logger);
    Sample pushed = types.valueSample(4);
    storage.pushBackIncoming(Record(&pushed, arvolt::core::streamcore::NewSample, CallerId()));
    // Changing the sample after the push must not reach the queue, whose copies still read 4
    // below.
    pushed.Set(0, 0, 99);
    Record a = storage.copyFrontIncoming();
    a.dispose = true;
    Record b = storage.copyFrontIncoming();
    b.dispose = true;
    EXPECT_NE(a.sample, b.sample);
    EXPECT_EQ(a.sample->GetInt32(0, 0), 4);
    a.sample->Set(0, 0, 5);
    EXPECT_EQ(b.sample->GetInt32(0, 0), 4);
}

// A plain record shares its sample pointer when copied. One that owns its sample refuses to be
// copied, as two owners would both release the same sample.
TEST(StreamStorageRecord, CopyRules)
{
    TestTypes types;
    Sample sample = types.valueSample(1);
    Record plain(&sample, static_cast<arvolt::core::streamcore::StreamChangeType>(2), CallerId::generate());
    Record copy(plain);
    EXPECT_EQ(copy.sample, &sample);
    EXPECT_FALSE(copy.dispose);
    EXPECT_EQ(copy.changeType, 2);
    EXPECT_TRUE(copy.callerId == plain.callerId);

    Record owning(new Sample(sample), arvolt::core::streamcore::NewSample, CallerId());
    owning.dispose = true;
    try {
        Record second(owning);
        FAIL() << "no exception";
    } catch (std::logic_error const& e) {
        EXPECT_STREQ(e.what(), "Copying disposed records not supported");
    }
}

} // namespace
} // namespace vault_test
