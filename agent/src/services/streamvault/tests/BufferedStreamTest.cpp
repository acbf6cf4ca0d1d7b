/*
 * Checks a buffered stream end to end: samples from a source stream are stored, and a worker
 * passes them to a recording subscriber while a status stream says active. Samples pushed into the
 * buffered stream itself go into the source first and come back from there. Delivery runs on
 * another thread, so the checks poll with waitUntil and use settle before asserting that nothing
 * more arrived. Table cases get a Rig each; the separate tests cover construction, the retry delay
 * and the worker's end.
 */
#include "Rig.h"

#include <arvolt/service/DelayCalculator.h>

#include <gtest/gtest.h>

#include <Poco/UUIDGenerator.h>

#include <functional>
#include <thread>

namespace vault_test {
namespace {

CallerId callerNamed(std::string const& name)
{
    return CallerId::generate(Poco::UUIDGenerator::defaultGenerator().createOne(), name);
}

struct DeliveryCase
{
    // Becomes the suffix of the test name, so gtest needs it unique in the table and made of
    // letters, digits or underscores.
    char const* name;
    // Handed to the Rig as the storage limit. With 3 a fourth waiting record is dropped; with 0 a
    // case here holds four without loss.
    std::int32_t maxSize;
    // Holds the whole body of the case. A failed ASSERT inside returns from this function alone,
    // which suffices because the test does nothing after calling it.
    std::function<void(Rig&)> check;
};

class BufferedStreamDelivery : public ::testing::TestWithParam<DeliveryCase>
{
};

TEST_P(BufferedStreamDelivery, Case)
{
    Rig rig(GetParam().maxSize);
    GetParam().check(rig);
}

std::vector<DeliveryCase> const deliveryCases = {
    {"NothingMovesBeforeActive", 0,
     [](Rig& rig) {
         rig.pushSource(1);
         rig.pushSource(2);
         rig.setActive(false);
         rig.buffered->pushNew(rig.types.valueSample(9), CallerId());
         // Gives the worker time to act; without this wait a count of zero could just mean it had
         // not run yet.
         ASSERT_TRUE(rig.settle());
         EXPECT_EQ(rig.recorder.count(), 0u);
         EXPECT_EQ(rig.storage->recordsCountIncoming(), 2u);
         EXPECT_EQ(rig.storage->recordsCountOutcoming(), 1u);
         EXPECT_EQ(rig.source.size(), 2u);
         rig.setActive(true);
         // Once active, 9 is pushed into the source and returns as an incoming record behind 1 and
         // 2, so it is delivered last.
         ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 3; }));
         EXPECT_EQ(rig.recorder.values(), (std::vector<int>{1, 2, 9}));
     }},
    {"PushOrderAndCallerIdsKept", 0,
     [](Rig& rig) {
         std::vector<CallerId> ids{callerNamed("a"), callerNamed("b"), CallerId(), callerNamed("c")};
         for (int i = 0; i < 4; ++i)
             rig.pushSource(i, ids[i]);
         rig.setActive(true);
         ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 4; }));
         auto const calls = rig.recorder.calls();
         for (int i = 0; i < 4; ++i) {
             EXPECT_EQ(calls[i].value, i);
             EXPECT_TRUE(calls[i].callerId == ids[i]);
             EXPECT_EQ(calls[i].changeType, 0u);
         }
         EXPECT_EQ(rig.storage->recordsCountIncoming(), 0u);
     }},
    {"ThrowingSubscriberSeesRecordTwiceWithOneWarning", 0,
     [](Rig& rig) {
         // The recorder notes a value even when it throws, so two records and one refusal make
         // three calls: 1 refused, 1 again, then 2. The refused record must stay at the front, or
         // 2 would overtake it.
         rig.recorder.failNext(1);
         rig.pushSource(1);
         rig.pushSource(2);
         rig.setActive(true);
         ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 3; }));
         EXPECT_EQ(rig.recorder.values(), (std::vector<int>{1, 1, 2}));
         auto const warnings = rig.log.capture->texts(Poco::Message::PRIO_WARNING);
         ASSERT_EQ(warnings.size(), 1u);
         EXPECT_EQ(warnings[0],
                   "BufferedStream \"Buffered\" notification failed with message 'subscriber refused'.");
     }},
    {"ActiveFalseDuringDeliveryKeepsRecord", 0,
     [](Rig& rig) {
         // Limits the switch-off to the first call; otherwise the second delivery would turn the
         // stream off again and the record would stay stored.
         bool first = true;
         rig.recorder.onEachCall([&] {
             if (first) {
                 first = false;
                 rig.setActive(false);
             }
         });
         rig.pushSource(5);
         rig.setActive(true);
         ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 1; }));
         ASSERT_TRUE(rig.settle());
         // The subscriber returned normally, yet the record stays because the stream went inactive
         // during the call, so 5 is delivered a second time.
         EXPECT_EQ(rig.storage->recordsCountIncoming(), 1u);
         rig.setActive(true);
         ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 2; }));
         EXPECT_EQ(rig.recorder.values(), (std::vector<int>{5, 5}));
         ASSERT_TRUE(waitUntil([&] { return rig.storage->recordsCountIncoming() == 0; }));
     }},
    {"PushedSampleReachesSourceOnceThenSubscribersOnce", 0,
     [](Rig& rig) {
         Recorder atSource;
         rig.source.subscribe(atSource.subscription());
         CallerId const pusher = callerNamed("pusher");
         rig.setActive(true);
         rig.buffered->pushNew(rig.types.valueSample(7), pusher);
         ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 1; }));
         ASSERT_TRUE(rig.settle());
         ASSERT_EQ(atSource.count(), 1u);
         EXPECT_TRUE(atSource.calls()[0].callerId == pusher);
         ASSERT_EQ(rig.recorder.count(), 1u);
         EXPECT_EQ(rig.recorder.calls()[0].value, 7);
         EXPECT_TRUE(rig.recorder.calls()[0].callerId == pusher);
         // The source belongs to the rig and outlives this local recorder, so the subscription has
         // to go first.
         rig.source.unsubscribe(atSource.subscription());
     }},
    {"MaxSizeThreeDropsTheFourthPush", 3,
     [](Rig& rig) {
         for (int i = 1; i <= 4; ++i)
             rig.pushSource(i);
         // Records 1 to 3 fill the storage and the push of 4 is the one lost; waiting records do
         // not make room for it.
         EXPECT_EQ(rig.storage->recordsCountIncoming(), 3u);
         rig.setActive(true);
         ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 3; }));
         ASSERT_TRUE(rig.settle());
         EXPECT_EQ(rig.recorder.values(), (std::vector<int>{1, 2, 3}));
     }},
    {"EveryChangeTypeIsStored", 0,
     [](Rig& rig) {
         rig.source.emit(static_cast<arvolt::core::streamcore::StreamChangeType>(5), rig.types.valueSample(1),
                         CallerId());
         rig.pushSource(2);
         rig.setActive(true);
         ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 2; }));
         EXPECT_EQ(rig.recorder.calls()[0].changeType, 5u);
         EXPECT_EQ(rig.recorder.calls()[1].changeType, 0u);
     }},
    {"OtherChangeTypesOfTheObservedStreamAreIgnored", 0,
     [](Rig& rig) {
         rig.setActive(true);
         // The sample carries false, so if this change type were acted on, delivery would stop and
         // the next sample would not arrive.
         rig.observed.emit(static_cast<arvolt::core::streamcore::StreamChangeType>(3),
                           rig.types.statusSample(false), CallerId());
         rig.pushSource(1);
         ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 1; }));
         EXPECT_TRUE(rig.buffered->active());
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, BufferedStreamDelivery, ::testing::ValuesIn(deliveryCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(BufferedStream, EmptyNameIsRefusedBeforeSubscribing)
{
    TestTypes types;
    CapturedLogger log("VaultEmptyName");
    arvolt::HistoryStream source(types.value, 1);
    arvolt::HistoryStream observed(types.status, 1);
    arvolt::TaskDescriptor descriptor(log.logger);
    auto storage = std::make_shared<arvolt::MemoryStreamStorage>(types.value, 0, log.logger);
    try {
        arvolt::BufferedStream stream(log.logger, "", source, observed, &descriptor, storage);
        FAIL() << "no exception";
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "Stream name cannot be empty");
    }
    // When a constructor throws, the object's destructor does not run, so a subscription made
    // before the name check would be left behind.
    EXPECT_FALSE(source.hasSubscriptions());
    EXPECT_FALSE(observed.hasSubscriptions());
}

TEST(BufferedStream, StartsFromTheStateAnObservedHistoryStreamHolds)
{
    for (bool const held : {true, false}) {
        SCOPED_TRACE(held);
        TestTypes types;
        CapturedLogger log("VaultHeld");
        arvolt::HistoryStream source(types.value, 1);
        arvolt::HistoryStream observed(types.status, 1);
        // Pushed before the buffered stream exists, so no notification brings it the state; it has
        // to read what the observed stream holds.
        observed.pushNew(types.statusSample(held), CallerId());
        arvolt::TaskDescriptor descriptor(log.logger);
        auto storage = std::make_shared<arvolt::MemoryStreamStorage>(types.value, 0, log.logger);
        arvolt::BufferedStream stream(log.logger, "Held", source, observed, &descriptor, storage);
        EXPECT_EQ(stream.active(), held);
    }
}

TEST(BufferedStream, ObservedSampleWithoutActiveReachesThePusherAndKeepsTheState)
{
    Rig rig;
    rig.setActive(true);
    EXPECT_THROW(rig.observed.pushNew(rig.types.valueSample(1), CallerId()), std::exception);
    EXPECT_TRUE(rig.buffered->active());
}

TEST(BufferedStream, KeepsThrowingSubscriberWaitingOnTheTimerWithAGrowingDelay)
{
    Rig rig;
    // A second stream on the same worker must go on while the first one waits.
    arvolt::HistoryStream otherSource(rig.types.value, 1);
    auto otherStorage = std::make_shared<arvolt::MemoryStreamStorage>(rig.types.value, 0, rig.log.logger);
    // Shares the observed stream and the descriptor with the rig's stream, so one setActive turns
    // both on.
    arvolt::BufferedStream other(rig.log.logger, "Other", otherSource, rig.observed, rig.descriptor.get(),
                                 otherStorage);
    Recorder otherRecorder;
    other.subscribe(otherRecorder.subscription());
    rig.descriptor->addTask(&other);

    std::vector<unsigned> delaysSeen;
    rig.recorder.onEachCall([&] { delaysSeen.push_back(rig.buffered->retryDelay()); });
    rig.recorder.failNext(5);
    rig.pushSource(1);
    rig.setActive(true);
    otherSource.pushNew(rig.types.valueSample(2), CallerId());
    ASSERT_TRUE(waitUntil([&] { return otherRecorder.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 6; }));
    ASSERT_TRUE(waitUntil([&] { return rig.storage->recordsCountIncoming() == 0; }));
    // Each attempt waited the delay it saw before failing; success resets it.
    EXPECT_EQ(delaysSeen, (std::vector<unsigned>{10, 20, 30, 45, 67, 100}));
    EXPECT_EQ(rig.buffered->retryDelay(), 10u);
    EXPECT_EQ(rig.log.capture->count(Poco::Message::PRIO_WARNING), 5u);
    // The descriptor was given a pointer to other, which is destroyed before rig, so it has to end
    // here while other still exists.
    rig.descriptor.reset();
}

TEST(BufferedStream, ActiveTurningTrueResetsTheDelay)
{
    Rig rig;
    std::vector<unsigned> delaysSeen;
    rig.recorder.onEachCall([&] {
        delaysSeen.push_back(rig.buffered->retryDelay());
        // The second call sees 20. The new true sets the delay back to 10 and the refusal of this
        // call raises it to 20, which the third call sees; refused again, it is 30 for the fourth.
        if (delaysSeen.size() == 2)
            rig.setActive(true);
    });
    rig.recorder.failNext(3);
    rig.pushSource(1);
    rig.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return rig.recorder.count() == 4; }));
    EXPECT_EQ(delaysSeen, (std::vector<unsigned>{10, 20, 20, 30}));
    ASSERT_TRUE(waitUntil([&] { return rig.storage->recordsCountIncoming() == 0; }));
}

TEST(BufferedStream, PushesRacingTheDescriptorsEndAreStoredAndTouchNoWorker)
{
    Rig rig;
    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};
    std::thread pusher([&] {
        while (!stop) {
            rig.buffered->pushNew(rig.types.valueSample(pushed), CallerId());
            ++pushed;
        }
    });
    ASSERT_TRUE(waitUntil([&] { return pushed > 100; }));
    rig.descriptor.reset();
    int const atEnd = pushed;
    ASSERT_TRUE(waitUntil([&] { return pushed > atEnd + 100; }));
    stop = true;
    pusher.join();
    std::uint32_t const stored = rig.storage->recordsCountOutcoming();
    rig.buffered->pushNew(rig.types.valueSample(-1), CallerId());
    EXPECT_EQ(rig.storage->recordsCountOutcoming(), stored + 1);
    // The buffered stream still exists here, so its subscriptions went with the descriptor and not
    // with its own destruction.
    EXPECT_FALSE(rig.source.hasSubscriptions());
    EXPECT_FALSE(rig.observed.hasSubscriptions());
}

} // namespace
} // namespace vault_test
