/*
 * Checks a collector that is attached to a stream by a delegate, records the pushed samples and
 * raises one semaphore signal for each. Its waits consume these signals and compare the number of
 * recorded samples with an exact count or a range, while the patient wait returns the number
 * reached. Recorded samples can be read back by index. The fixture subscribes its collector before
 * a test and unsubscribes it afterwards with a subscription built anew, so the match rests on the
 * same target and method.
 */
#include <arvolt/mockyard/SubscriptionHelper.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using arvolt::SubscriptionHelper;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamSubscription;
using arvolt::core::streamcore::StreamType;

// A one-entry stream the collector follows for the life of the fixture.
struct SubscriptionHelperTest : ::testing::Test
{
    StreamType type;
    std::unique_ptr<arvolt::HistoryStream> stream;
    SubscriptionHelper collector{100};

    SubscriptionHelperTest()
    {
        type.Add("n", arvolt::BaseType::Int32, 1);
        // The entry has to exist before the offsets are laid out, and the stream is created on the
        // finished type.
        type.CreateOffsets();
        stream = std::make_unique<arvolt::HistoryStream>(&type, 1);
    }

    void SetUp() override { stream->subscribe(subscription(collector)); }
    // The collector is declared after the stream and so destroyed before it. Still subscribed, it
    // would leave the stream with a delegate to a dead object.
    void TearDown() override { stream->unsubscribe(subscription(collector)); }

    static StreamSubscription subscription(SubscriptionHelper& helper)
    {
        return StreamSubscription(arvolt::core::streamcore::Always(),
                                  Poco::delegate(&helper, &SubscriptionHelper::onDataStreamPushed));
    }

    // Without a second argument the sample goes to the fixture's stream. Subscribers run inside
    // pushNew, on the pushing thread, so their exceptions come out here.
    void push(int n, arvolt::HistoryStream* into = nullptr)
    {
        Sample sample(&type);
        sample.Set(sample.EntryId("n"), 0, n);
        (into ? into : stream.get())->pushNew(sample, arvolt::CallerId());
    }

    static int valueOf(Sample const& s) { return s.GetInt32(s.EntryId("n"), 0); }
};

TEST_F(SubscriptionHelperTest, ExactCountIsNeverMetOnceMoreSamplesArrived)
{
    for (int i = 0; i < 4; ++i) {
        push(i);
    }
    // All four samples are recorded before the wait begins, so the size is 4 at each signal and
    // never equals 3.
    EXPECT_FALSE(collector.waitFor(3, 200));
    EXPECT_EQ(collector.size(), 4u);
}

TEST_F(SubscriptionHelperTest, RangeIsMetAtTheFirstSignalWhenAlreadyRecorded)
{
    for (int i = 0; i < 3; ++i) {
        push(i);
    }
    // Three signals are pending and each of these three waits takes one, being met at once by the
    // size of 3. The fourth wait finds no signal left, so it fails although 3 lies between 0 and
    // 5.
    EXPECT_TRUE(collector.waitFor(2, 5, 30000));
    EXPECT_TRUE(collector.waitFor(3, 30000));
    EXPECT_TRUE(collector.waitFor(3, 5, 30000));
    EXPECT_FALSE(collector.waitFor(0, 5, 50)) << "each sample's signal is taken once";
}

TEST_F(SubscriptionHelperTest, NonPositiveTimeOutsGiveFalseAtOnce)
{
    push(1);
    for (int timeout : {0, -1}) {
        // One sample is recorded and its signal is pending, yet without time the answer is false.
        // The patient wait still returns the current size.
        EXPECT_FALSE(collector.waitFor(1, timeout));
        EXPECT_FALSE(collector.waitFor(0, 5, timeout));
        EXPECT_EQ(collector.waitPatiently(5, timeout), 1u);
    }
}

TEST_F(SubscriptionHelperTest, WaitsForSamplesFromAnotherThreadAndKeepsThemInOrder)
{
    std::thread pusher([this] {
        for (int i = 0; i < 5; ++i) {
            push(i * 10);
        }
    });
    // An exact count is reliable here because the pusher stops at five, so the size cannot run
    // past it.
    EXPECT_TRUE(collector.waitFor(5, 30000));
    pusher.join();
    auto const all = collector.samples();
    ASSERT_EQ(all.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(valueOf(all[static_cast<std::size_t>(i)]), i * 10);
        EXPECT_EQ(valueOf(collector.sample(i)), i * 10);
    }
    EXPECT_THROW(collector.sample(5), std::out_of_range);
    EXPECT_THROW(collector.sample(-1), std::out_of_range);
}

TEST_F(SubscriptionHelperTest, PatientWaitRunsOnWhileSamplesKeepComing)
{
    // Eight samples spread over more time than the time-out: the time-out counts from the last one.
    std::thread pusher([this] {
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            push(i);
        }
    });
    // Eight pauses of 150 ms make 1200 ms, more than the time-out of 1000 ms. The count of 10 is
    // never reached, so the wait ends 1000 ms after the eighth sample.
    EXPECT_EQ(collector.waitPatiently(10, 1000), 8u);
    pusher.join();
}

TEST_F(SubscriptionHelperTest, PatientWaitEndsWhenTheCountIsReached)
{
    std::thread pusher([this] {
        for (int i = 0; i < 3; ++i) {
            push(i);
        }
    });
    // With a time-out of ten minutes, a prompt return shows that the count ended the wait.
    EXPECT_EQ(collector.waitPatiently(3, 600000), 3u);
    pusher.join();
}

TEST_F(SubscriptionHelperTest, APushBeyondTheMaximumFailsButIsRecorded)
{
    // The 2 is the semaphore's maximum. Nobody waits here, so two signals fill it and the third
    // push throws; the sample is recorded before the signal is raised, hence a size of 3.
    SubscriptionHelper small(2);
    arvolt::HistoryStream other(&type, 1);
    other.subscribe(subscription(small));
    push(1, &other);
    push(2, &other);
    try {
        push(3, &other);
        ADD_FAILURE() << "no exception";
    } catch (Poco::SystemException const& e) {
        EXPECT_EQ(e.message(), "cannot signal semaphore: count would exceed maximum");
    }
    EXPECT_EQ(small.size(), 3u);
    EXPECT_EQ(valueOf(small.sample(2)), 3);
    other.unsubscribe(subscription(small));
}

} // namespace
