/*
 * Pushes small integer samples through the streams and checks what subscribers receive and what
 * history stays behind. A push goes from the calling thread into the stream, which stores the
 * sample if it keeps history and then calls the accepted subscribers on that same thread, before
 * the push returns. The fixture supplies the sample type and caller id, while the recording
 * subscriber notes its arguments and can then run an action that throws, pushes again or changes
 * subscriptions. Those actions pin down the rules for re-entry, and a final test pushes from
 * several threads together.
 */
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::IStream;
using namespace arvolt::core::streamcore;

namespace {

// A subscriber that runs a test-given action and records what it was handed.
class Subscriber
{
public:
    // Optional; when empty, the subscriber only records. It may throw or push again, because
    // onChange calls it after the recording is done.
    std::function<void(SubscriptionArgs&)> action;
    // Plain vectors without a lock, so this subscriber suits tests that push from one thread at a
    // time.
    std::vector<int> values;
    std::vector<CallerId> callers;
    std::vector<void const*> senders;
    std::atomic<int> calls{0};

    // Recording comes before the action, so a nested push made by the action is listed after the
    // value that caused it, and a throwing action still leaves its value behind.
    void onChange(void const* sender, SubscriptionArgs& args)
    {
        ++calls;
        senders.push_back(sender);
        values.push_back(args.sample.GetInt32(0, 0));
        callers.push_back(args.callerId);
        if (action)
            action(args);
    }
    // Builds a new delegate at each call. Poco delegates on the same object and method compare
    // equal, so a subscription made by one call can be removed with the result of a later one.
    Poco::Delegate<Subscriber, SubscriptionArgs> delegate()
    {
        return Poco::delegate(this, &Subscriber::onChange);
    }
    StreamSubscription always() { return StreamSubscription(Always(), delegate()); }
};

class StreamTest : public testing::Test
{
protected:
    // One Int32 entry with one element, which is why the tests read and write the value at entry
    // 0, element 0.
    StreamTest() { type.Add("value", arvolt::BaseType::Int32, 1); }

    Sample sample(int value)
    {
        Sample s(&type);
        s.Set(0, 0, value);
        return s;
    }
    static std::vector<int> valuesOf(std::vector<Sample> const& samples)
    {
        std::vector<int> values;
        for (auto const& s : samples)
            values.push_back(s.GetInt32(0, 0));
        return values;
    }

    // Streams are given the address of this member and hand the same pointer back from
    // streamType(), so it has to outlive them. As a fixture member it does, since streams are
    // locals of the test bodies.
    StreamType type;
    CallerId caller = CallerId::generate();
};

using Values = std::vector<int>;

TEST_F(StreamTest, HistoryKeepsTheLastSamplesOldestFirst)
{
    HistoryStream stream(&type, 3);
    EXPECT_TRUE(stream.empty());
    // Four pushes into three places: 4 displaces 1, leaving 2, 3, 4.
    for (int v : {1, 2, 3, 4})
        stream.pushNew(sample(v), caller);

    EXPECT_EQ(valuesOf(stream.getAll()), (Values{2, 3, 4}));
    EXPECT_EQ(stream.getLatest().GetInt32(0, 0), 4);
    EXPECT_EQ(valuesOf(stream.getLatest(2)), (Values{3, 4}));
    // Asking for more samples than are held returns what there is, and asking for none returns an
    // empty list; neither is an error.
    EXPECT_EQ(valuesOf(stream.getLatest(10)), (Values{2, 3, 4}));
    EXPECT_TRUE(stream.getLatest(0).empty());
    EXPECT_EQ(stream.size(), 3u);
    EXPECT_EQ(stream.maxSize(), 3u);

    // Wrapping further keeps the order across the end of the ring.
    stream.pushNew(sample(5), caller);
    stream.pushNew(sample(6), caller);
    EXPECT_EQ(valuesOf(stream.getAll()), (Values{4, 5, 6}));
    EXPECT_EQ(valuesOf(stream.getLatest(2)), (Values{5, 6}));
}

TEST_F(StreamTest, HistoryOfOneKeepsOnlyTheLatest)
{
    HistoryStream stream(&type, 1);
    for (int v : {1, 2, 3}) {
        stream.pushNew(sample(v), caller);
        EXPECT_EQ(valuesOf(stream.getAll()), (Values{v}));
    }
}

TEST_F(StreamTest, ClearEmptiesTheHistoryButKeepsSubscribers)
{
    HistoryStream stream(&type, 3);
    Subscriber subscriber;
    stream.subscribe(subscriber.always());
    // One push more than the capacity, so the ring has already wrapped when it is cleared. The
    // checks after the next push then show that none of the old samples reappear.
    for (int v : {1, 2, 3, 4})
        stream.pushNew(sample(v), caller);
    stream.clear();

    EXPECT_TRUE(stream.empty());
    EXPECT_TRUE(stream.getAll().empty());
    // Caught by hand rather than with EXPECT_THROW because the message is checked as well.
    try {
        stream.getLatest();
        ADD_FAILURE() << "no exception";
    } catch (SampleNotFoundException const& e) {
        EXPECT_STREQ(e.what(), "No Sample in Stream. Stream is empty.");
    }
    stream.pushNew(sample(9), caller);
    EXPECT_EQ(valuesOf(stream.getAll()), (Values{9}));
    EXPECT_EQ(valuesOf(stream.getLatest(3)), (Values{9}));
    // The subscriber was added once, before clear(), and still receives 9 afterwards.
    EXPECT_EQ(subscriber.values, (Values{1, 2, 3, 4, 9}));
}

TEST_F(StreamTest, HistoryNeedsRoomForOneSample)
{
    EXPECT_THROW(HistoryStream(&type, 0), std::invalid_argument);
}

TEST_F(StreamTest, PlainStreamNotifiesWithANullSenderAndKeepsNothing)
{
    IStream stream(&type);
    Subscriber subscriber;
    // Placeholder that the action overwrites with the change type of the push.
    StreamChangeType seen = StreamChangeType(9);
    subscriber.action = [&](SubscriptionArgs& args) { seen = args.changeType; };
    EXPECT_FALSE(stream.hasSubscriptions());
    stream.subscribe(subscriber.always());
    EXPECT_TRUE(stream.hasSubscriptions());
    EXPECT_EQ(stream.streamType(), &type);

    stream.pushNew(sample(5), caller);
    EXPECT_EQ(subscriber.values, (Values{5}));
    // A plain stream passes no sender, so a subscriber must not dereference that argument without
    // a check.
    EXPECT_EQ(subscriber.senders, (std::vector<void const*>{nullptr}));
    EXPECT_EQ(subscriber.callers, (std::vector<CallerId>{caller}));
    EXPECT_EQ(seen, NewSample);

    stream.clearSubscriptions();
    EXPECT_FALSE(stream.hasSubscriptions());
    stream.pushNew(sample(6), caller);
    EXPECT_EQ(subscriber.values, (Values{5}));
}

// A push into a stream without subscribers skips the notification: whichever way the list emptied,
// the next subscriber is reached.
TEST_F(StreamTest, AStreamEmptiedOfSubscribersReachesTheNextOne)
{
    HistoryStream stream(&type, 2);
    Subscriber first, next;
    // The two ways to empty the list. The first unsubscribes with a newly built subscription,
    // which matches because its delegate is equal.
    std::vector<std::function<void()>> const empties = {
        [&] { stream.unsubscribe(first.always()); },
        [&] { stream.clearSubscriptions(); },
    };
    int value = 0;
    for (auto const& empty : empties) {
        stream.subscribe(first.always());
        empty();
        // Nobody is subscribed for this push. Over the two rounds the values 1 and 3 go unheard,
        // while 2 and 4 reach the next subscriber.
        stream.pushNew(sample(++value), caller);
        stream.subscribe(next.always());
        stream.pushNew(sample(++value), caller);
        // Leaves the list empty, so the next round again starts with the first subscriber alone.
        stream.unsubscribe(next.always());
    }
    EXPECT_TRUE(first.values.empty());
    EXPECT_EQ(next.values, (Values{2, 4}));
}

TEST_F(StreamTest, OneDelegateUnderTwoRulesIsCalledPerAcceptingRuleAndUnsubscribedAtOnce)
{
    HistoryStream stream(&type, 2);
    Subscriber subscriber, other;
    stream.subscribe(subscriber.always());
    stream.subscribe(other.always());
    stream.subscribe(StreamSubscription(HasStreamChangeType(NewSample), subscriber.delegate()));
    // This rule rejects everything, so the third subscription of the same delegate adds no call:
    // one push gives two calls, not three.
    stream.subscribe(StreamSubscription(Not(Always()), subscriber.delegate()));

    stream.pushNew(sample(1), caller);
    EXPECT_EQ(subscriber.calls.load(), 2);

    // Subscriptions compare by delegate only, so any rule unsubscribes all three.
    stream.unsubscribe(StreamSubscription(HasStreamChangeType(StreamChangeType(5)), subscriber.delegate()));
    stream.pushNew(sample(2), caller);
    EXPECT_EQ(subscriber.calls.load(), 2);
    EXPECT_EQ(other.values, (Values{1, 2}));
    stream.unsubscribe(subscriber.always()); // not subscribed any more: no change
    // The other subscriber is still listed, so removing an absent delegate neither fails nor
    // touches its neighbours.
    EXPECT_TRUE(stream.hasSubscriptions());
}

TEST_F(StreamTest, AThrowingSubscriberEndsThePushButTheSampleIsKept)
{
    HistoryStream stream(&type, 3);
    Subscriber first, thrower, last;
    thrower.action = [](SubscriptionArgs&) { throw std::runtime_error("subscriber failed"); };
    stream.subscribe(first.always());
    stream.subscribe(thrower.always());
    stream.subscribe(last.always());

    // The exception travels through pushNew to the pusher. Subscribers run in the order they
    // subscribed, so the first has the sample and the last never sees it, yet the sample was
    // stored before the notification began.
    EXPECT_THROW(stream.pushNew(sample(1), caller), std::runtime_error);
    EXPECT_EQ(first.values, (Values{1}));
    EXPECT_TRUE(last.values.empty());
    EXPECT_EQ(valuesOf(stream.getAll()), (Values{1}));

    // The stream stays usable: the lock was released and subscriptions can change.
    stream.unsubscribe(thrower.always());
    stream.pushNew(sample(2), caller);
    // The last subscriber gets 2 only; the sample it missed is not delivered later.
    EXPECT_EQ(last.values, (Values{2}));
}

TEST_F(StreamTest, ASubscriberMayPushIntoTheNotifyingStream)
{
    HistoryStream stream(&type, 5);
    Subscriber subscriber;
    // Each nested push runs inside the notification of the one before: 1 pushes 2, 2 pushes 3, and
    // 3 stops the chain. The stream must therefore let the notifying thread in again, or the first
    // nested push would block.
    subscriber.action = [&](SubscriptionArgs& args) {
        int v = args.sample.GetInt32(0, 0);
        if (v < 3)
            stream.pushNew(sample(v + 1), caller);
    };
    stream.subscribe(subscriber.always());
    stream.pushNew(sample(1), caller);

    EXPECT_EQ(subscriber.values, (Values{1, 2, 3}));
    EXPECT_EQ(valuesOf(stream.getAll()), (Values{1, 2, 3}));
}

TEST_F(StreamTest, ChangingSubscriptionsFromInsideTheOwnNotificationIsRefused)
{
    HistoryStream stream(&type, 2);
    HistoryStream neighbour(&type, 2);
    Subscriber subscriber, late;
    std::vector<std::function<void()>> changes = {
        [&] { stream.subscribe(late.always()); },
        [&] { stream.unsubscribe(subscriber.always()); },
        [&] { stream.clearSubscriptions(); },
    };
    int refused = 0;
    // Declared before the action, which captures it by reference. The loop below advances it, so
    // each push tries the next change in the list.
    std::size_t next = 0;
    subscriber.action = [&](SubscriptionArgs&) {
        try {
            // The refusal is caught here so that the push can finish. The index must stay in
            // range, because at() throws std::out_of_range, which is also a logic_error and would
            // be counted as a refusal.
            changes.at(next)();
        } catch (std::logic_error const&) {
            ++refused;
        }
        // Another stream's subscriptions may change freely.
        neighbour.subscribe(late.always());
    };
    stream.subscribe(subscriber.always());
    for (next = 0; next < changes.size(); ++next)
        stream.pushNew(sample(static_cast<int>(next)), caller);

    EXPECT_EQ(refused, 3);
    EXPECT_EQ(subscriber.calls.load(), 3);
    EXPECT_EQ(late.calls.load(), 0);
    // The neighbour accepted the same subscription three times and does not merge duplicates, so a
    // single push calls the late subscriber three times. It had no calls before, as its
    // subscription to the notifying stream was refused.
    neighbour.pushNew(sample(7), caller);
    EXPECT_EQ(late.calls.load(), 3);

    // Outside the notification the same changes work.
    subscriber.action = nullptr;
    stream.subscribe(late.always());
    stream.pushNew(sample(8), caller);
    // Three calls from the neighbour plus one from this push.
    EXPECT_EQ(late.calls.load(), 4);
}

TEST_F(StreamTest, ChangesNestedInANeighboursNotificationAreRefusedToo)
{
    HistoryStream outer(&type, 2);
    HistoryStream inner(&type, 2);
    Subscriber onOuter, onInner, late;
    onOuter.action = [&](SubscriptionArgs&) { inner.pushNew(sample(2), caller); };
    // The outer stream is still notifying when the inner one calls this, so the change is refused.
    // Nothing catches the exception on the way, and it leaves through both pushes.
    onInner.action = [&](SubscriptionArgs&) { outer.subscribe(late.always()); };
    outer.subscribe(onOuter.always());
    inner.subscribe(onInner.always());

    EXPECT_THROW(outer.pushNew(sample(1), caller), std::logic_error);
    // The inner sample was stored before its subscriber threw, so it stays.
    EXPECT_EQ(valuesOf(inner.getAll()), (Values{2}));
}

TEST_F(StreamTest, ManyThreadsPushAtOnce)
{
    constexpr int threads = 8;
    constexpr int pushesPerThread = 500;
    HistoryStream stream(&type, 16);
    std::atomic<int> calls{0};
    std::atomic<long> sum{0};
    // The recording subscriber is not thread-safe; these count through atomics only.
    struct Counter
    {
        // Both pointers refer to atomics in the test body, which stay valid because the threads
        // are joined before it ends.
        std::atomic<int>* calls;
        std::atomic<long>* sum;
        void onChange(void const*, SubscriptionArgs& args)
        {
            ++*calls;
            *sum += args.sample.GetInt32(0, 0);
        }
    } counter{&calls, &sum};
    stream.subscribe(StreamSubscription(Always(), Poco::delegate(&counter, &Counter::onChange)));
    // The same counter under a rule that rejects everything. If the rule were ignored, the call
    // count would double to 8000.
    stream.subscribe(StreamSubscription(Not(Always()), Poco::delegate(&counter, &Counter::onChange)));

    std::vector<std::thread> pushers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes it while the thread is
        // already running.
        pushers.emplace_back([&, t] {
            CallerId me = CallerId::generate();
            for (int i = 0; i < pushesPerThread; ++i)
                stream.pushNew(sample(t * pushesPerThread + i), me);
        });
    }
    for (auto& p : pushers)
        p.join();

    long n = threads * pushesPerThread;
    EXPECT_EQ(calls.load(), n);
    // Thread t pushes 500 values starting at t * 500, so 0 to 3999 occur once each and add up to
    // 4000 * 3999 / 2 = 7998000. A lost sample replaced by a repeated one would keep the count
    // right but generally not the sum.
    EXPECT_EQ(sum.load(), n * (n - 1) / 2);
    EXPECT_EQ(stream.size(), 16u);
}

} // namespace
