/*
 * Checks how a throttling text such as "5/s" limits the records that leave a storage. The Throttle
 * fixture puts a ThrottledStreamStorage over an in-memory one and keeps the descriptor's worker
 * blocked, so a test fills the storage, drains it with window() and opens the next window by
 * calling reset() itself. Comparing the counts of both layers shows what the throttle hides and
 * what still lies beneath. The last test instead runs a whole BufferedStream on the Rig's live
 * descriptor.
 */
#include "Rig.h"

#include "NotifiedDowncounter.h"
#include "NotifiedDowncounterFactory.h"
#include "ThrottledStreamStorage.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace vault_test {
namespace {

using Record = arvolt::StreamStorage::Record;

// Holds the worker in its first pass, so that the throttle's timer task never runs and the test
// alone decides when a window ends.
class HeldWorker : public arvolt::ITask
{
public:
    void run() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers spurious wakeups and a release() that comes before the worker gets
        // here.
        released_.wait(lock, [this] { return open_; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

class Throttle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        descriptor = std::make_unique<arvolt::TaskDescriptor>(log.logger);
        descriptor->addTask(&held);
        // Wakes the worker so that it enters held.run() and stays there.
        descriptor->notify();
        inner = std::make_shared<arvolt::MemoryStreamStorage>(types.value, 0, log.logger);
    }
    // The descriptor runs the throttle's timer task, so it goes first.
    void TearDown() override
    {
        // A worker still blocked in held.run() could not finish, so it is let go before the
        // descriptor is destroyed.
        held.release();
        descriptor.reset();
        throttled.reset();
    }

    // The reference holds until the next make() or TearDown(). A refused text throws before the
    // assignment, so the previous throttle stays in place, and inner keeps its records either way.
    arvolt::ThrottledStreamStorage& make(std::string const& text)
    {
        throttled = std::make_shared<arvolt::ThrottledStreamStorage>(text, inner, descriptor.get());
        return *throttled;
    }

    void fill(arvolt::StreamStorage& storage, int n)
    {
        for (int i = 0; i < n; ++i) {
            Sample sample = types.valueSample(i);
            storage.pushBackIncoming(Record(&sample, arvolt::core::streamcore::NewSample, CallerId()));
        }
    }

    // Delivers what the throttle lets through now.
    int window(arvolt::StreamStorage& storage)
    {
        int n = 0;
        // Ends when the budget is spent or nothing is left: with "5/s" and 12 records it returns
        // 5, and with 2 records left it returns 2.
        while (storage.recordAvailableIncoming()) {
            Record record = storage.copyFrontIncoming();
            record.dispose = true;
            storage.popFrontIncoming();
            ++n;
        }
        return n;
    }

    TestTypes types;
    CapturedLogger log{"VaultThrottle"};
    HeldWorker held;
    std::unique_ptr<arvolt::TaskDescriptor> descriptor;
    std::shared_ptr<arvolt::MemoryStreamStorage> inner;
    std::shared_ptr<arvolt::ThrottledStreamStorage> throttled;
};

TEST_F(Throttle, CountsPerResetNotPerSecond)
{
    arvolt::ThrottledStreamStorage& storage = make("5/s");
    fill(storage, 12);
    EXPECT_EQ(window(storage), 5);
    // With the budget spent the throttle reports 0, although 7 of the 12 records still wait in
    // inner.
    EXPECT_EQ(storage.recordsCountIncoming(), 0u);
    EXPECT_EQ(inner->recordsCountIncoming(), 7u);
    storage.reset();
    // After a reset the count is the full 7, not capped at the budget of 5. The next windows then
    // give 5, 2 and 0.
    EXPECT_EQ(storage.recordsCountIncoming(), 7u);
    EXPECT_EQ(window(storage), 5);
    storage.reset();
    EXPECT_EQ(window(storage), 2);
    storage.reset();
    EXPECT_EQ(window(storage), 0);
}

TEST_F(Throttle, ZeroHoldsIncomingWhileOutgoingFlows)
{
    arvolt::ThrottledStreamStorage& storage = make("0/s");
    fill(storage, 3);
    Sample sample = types.valueSample(9);
    storage.pushBackOutcoming(Record(&sample, arvolt::core::streamcore::NewSample, CallerId()));
    EXPECT_EQ(window(storage), 0);
    // A reset renews a budget of zero, so the second window is as empty as the first.
    storage.reset();
    EXPECT_EQ(window(storage), 0);
    ASSERT_TRUE(storage.recordAvailableOutcoming());
    storage.popFrontOutcoming();
    EXPECT_FALSE(storage.recordAvailableOutcoming());
    // Truncating reaches through the throttle: the 3 held records are gone from inner too.
    storage.truncate();
    EXPECT_EQ(inner->recordsCountIncoming(), 0u);
}

TEST_F(Throttle, InvalidTexts)
{
    // Covers a wrong unit, inner, trailing and leading extras, a missing number, a sign, an
    // upper-case unit and empty text. ADD_FAILURE does not leave the loop, so one accepted text
    // does not hide the rest.
    for (std::string const text : {"5/sec", "5 /s", "/s", "-5/s", "5/S", "", "5/s ", "x5/s"}) {
        try {
            make(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid throttling expression");
        }
    }
}

TEST_F(Throttle, CurrentCountsWhatWaitsBeneathASpentBudget)
{
    make("2/s");
    std::shared_ptr<arvolt::StreamStorage> storage = throttled;
    fill(*storage, 6);
    EXPECT_EQ(window(*storage), 2);
    arvolt::NotifiedDowncounterFactory factory(log.logger, "D", "current", "");
    std::unique_ptr<arvolt::BufferedStreamStats> made(factory.create(storage));
    // 6 pushed less 2 delivered leaves 4, although the spent throttle itself would report 0. The
    // reference cast throws if the factory made another type.
    EXPECT_EQ(dynamic_cast<arvolt::NotifiedDowncounter&>(*made).originalValue(), 4u);
}

TEST(ThrottledBufferedStream, ZeroPerSecondDeliversNothingButPushesBack)
{
    Rig rig;
    arvolt::HistoryStream source(rig.types.value, 1);
    auto inner = std::make_shared<arvolt::MemoryStreamStorage>(rig.types.value, 0, rig.log.logger);
    auto throttled = std::make_shared<arvolt::ThrottledStreamStorage>("0/s", inner, rig.descriptor.get());
    arvolt::BufferedStream stream(rig.log.logger, "Throttled", source, rig.observed, rig.descriptor.get(),
                                  throttled);
    Recorder delivered;
    stream.subscribe(delivered.subscription());
    Recorder atSource;
    source.subscribe(atSource.subscription());
    rig.descriptor->addTask(&stream);
    rig.setActive(true);
    source.pushNew(rig.types.valueSample(1), CallerId());
    stream.pushNew(rig.types.valueSample(2), CallerId());
    // One sample was pushed at the source and one at the stream, so a count of 2 shows that the
    // stream's own push reached the source.
    ASSERT_TRUE(waitUntil([&] { return atSource.count() == 2; }));
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(delivered.count(), 0u);
    EXPECT_EQ(inner->recordsCountIncoming(), 2u);
    // Reset while the stream is still alive: as a later local the stream would otherwise be
    // destroyed before the rig and its descriptor.
    rig.descriptor.reset();
    // atSource is destroyed before source, so its delegate must be removed first.
    source.unsubscribe(atSource.subscription());
}

} // namespace
} // namespace vault_test
