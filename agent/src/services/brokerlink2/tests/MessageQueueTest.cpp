#include "MessageQueueBlocking.h"
#include "MessageQueueFactory.h"

#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using arvolt::mqtt2::IMessageQueue;
using arvolt::mqtt2::MessageQueueFactory;
using arvolt::mqtt2::OVERFLOW_STRATEGY;

namespace {

Poco::Logger& testLogger()
{
    return Poco::Logger::get("BrokerLink2QueueTest");
}

// A message of the given estimate: topic "t" and a payload of the rest.
IoT::MQTT::MessageArrivedEvent sized(unsigned estimate, std::string const& topic = "t")
{
    IoT::MQTT::MessageArrivedEvent m;
    m.topic = topic;
    m.message.payload.assign(estimate - 72 - topic.size(), 'x');
    return m;
}

std::unique_ptr<IMessageQueue> make(OVERFLOW_STRATEGY strategy, unsigned budget)
{
    return MessageQueueFactory::create(testLogger(), strategy, budget);
}

} // namespace

TEST(Mqtt2Queue, EstimateAndFit)
{
    IoT::MQTT::MessageArrivedEvent m;
    m.topic = "abc";
    m.message.payload = "0123456789";
    m.message.binaryPayload.assign(50, 'b');
    EXPECT_EQ(IMessageQueue::calculateMsgSize(m), 85u);
    EXPECT_TRUE(make(arvolt::mqtt2::Blocking, 85)->isEnoughSpace(m));
    EXPECT_FALSE(make(arvolt::mqtt2::Blocking, 84)->isEnoughSpace(m));

    auto q = make(arvolt::mqtt2::IgnoreNew, 1000);
    q->push(sized(83, "a"));
    q->push(sized(100, "b"));
    EXPECT_EQ(q->size(), 183u);
    EXPECT_EQ(q->pop().topic, "a");
    EXPECT_EQ(q->size(), 100u);
}

TEST(Mqtt2Queue, EachStrategyOnFitDropAndTooBig)
{
    using namespace arvolt::mqtt2;
    struct Case
    {
        char const* name;
        OVERFLOW_STRATEGY strategy;
        unsigned budget;
        std::vector<unsigned> queued; // before the offer
        unsigned offered;
        std::vector<std::string> after; // topics left, oldest first
        unsigned size;
        std::size_t warnings;
    };
    Case const cases[] = {
        {"fits", Blocking, 200, {}, 100, {"new"}, 100, 0},
        {"budget 0 blocking", Blocking, 0, {}, 80, {}, 0, 1},
        {"budget 0 remove oldest", RemoveOldest, 0, {}, 80, {}, 0, 1},
        {"budget 0 ignore new", IgnoreNew, 0, {}, 80, {}, 0, 1},
        {"ignore new drops the new", IgnoreNew, 200, {150}, 100, {"old0"}, 150, 1},
        {"remove oldest drops the old", RemoveOldest, 200, {150}, 100, {"new"}, 100, 1},
        {"remove oldest takes one bigger than the budget", RemoveOldest, 200, {150}, 300, {"new"}, 300, 1},
    };
    for (auto const& c : cases) {
        arvolt::testsupport::ScopedCapture log(testLogger());
        auto q = make(c.strategy, c.budget);
        for (std::size_t i = 0; i < c.queued.size(); ++i) {
            q->push(sized(c.queued[i], "old" + std::to_string(i)));
        }
        q->push(sized(c.offered, "new"));
        std::vector<std::string> left;
        EXPECT_EQ(q->size(), c.size) << c.name;
        while (!q->empty()) {
            left.push_back(q->pop().topic);
        }
        EXPECT_EQ(left, c.after) << c.name;
        EXPECT_EQ(log.channel().texts(Poco::Message::PRIO_WARNING).size(), c.warnings) << c.name;
    }
}

TEST(Mqtt2Queue, TooBigWarningNamesTopicAndSize)
{
    arvolt::testsupport::ScopedCapture log(testLogger());
    auto q = make(arvolt::mqtt2::Blocking, 50);
    IoT::MQTT::MessageArrivedEvent m;
    m.topic = "x";
    m.message.payload.assign(100, 'p');
    q->push(m);
    EXPECT_EQ(
        log.channel().texts(Poco::Message::PRIO_WARNING),
        std::vector<std::string>{"Configured `MaxQueueBufferSize` is too small to handle the message for the "
                                 "topic: x with size: 173. Discarding !!"});
}

TEST(Mqtt2Queue, DropsAreCountedWithTheirTotal)
{
    arvolt::testsupport::ScopedCapture log(testLogger());
    auto q = make(arvolt::mqtt2::IgnoreNew, 100);
    q->push(sized(100, "kept"));
    q->push(sized(80, "a"));
    q->push(sized(80, "b"));
    EXPECT_EQ(q->dropped(), 2u);
    auto const warnings = log.channel().texts(Poco::Message::PRIO_WARNING);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[1].find("topic: b dropped (2 dropped in all)"), std::string::npos) << warnings[1];
}

TEST(Mqtt2Queue, BlockingWaitsForAPopAndStopEndsTheWait)
{
    auto q = std::make_unique<arvolt::mqtt2::MessageQueueBlocking>(testLogger(), 200);
    auto waitingPush = [&q] {
        return arvolt::testsupport::waitUntil([&q] { return q->waitingPushes() == 1; });
    };
    q->push(sized(150, "first"));
    std::atomic<bool> pushed{false};
    std::thread waiter([&] {
        q->push(sized(100, "second"));
        pushed = true;
    });
    // The waiting push queues only after the pop made room.
    ASSERT_TRUE(waitingPush());
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(q->pop().topic, "first");
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return pushed.load(); }));
    waiter.join();
    EXPECT_EQ(q->pop().topic, "second");

    // A message larger than the budget waits for an empty queue, then goes in over budget.
    q->push(sized(150, "small"));
    pushed = false;
    std::thread big([&] {
        q->push(sized(300, "big"));
        pushed = true;
    });
    ASSERT_TRUE(waitingPush());
    EXPECT_EQ(q->pop().topic, "small");
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return pushed.load(); }));
    big.join();
    EXPECT_EQ(q->size(), 300u);
    q->pop();

    q->push(sized(150, "kept"));
    pushed = false;
    std::thread stopped([&] {
        q->push(sized(100, "never"));
        pushed = true;
    });
    ASSERT_TRUE(waitingPush());
    q->stop();
    stopped.join();
    EXPECT_TRUE(pushed.load());
    q->push(sized(80, "late"));
    EXPECT_EQ(q->pop().topic, "kept");
    EXPECT_TRUE(q->empty());
}

TEST(Mqtt2Queue, AdmittingAtOnceLetsAWaitingPushIn)
{
    auto q = std::make_unique<arvolt::mqtt2::MessageQueueBlocking>(testLogger(), 200);
    q->push(sized(150, "first"));
    std::thread waiter([&] { q->push(sized(100, "second")); });
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&q] { return q->waitingPushes() == 1; }));
    q->admitAtOnce(true);
    waiter.join();
    EXPECT_EQ(q->size(), 250u);
    q->admitAtOnce(false);
}

TEST(Mqtt2Queue, StopOnIgnoreNewChangesNothingAndRemoveOldestRefuses)
{
    auto ignore = make(arvolt::mqtt2::IgnoreNew, 200);
    ignore->stop();
    ignore->push(sized(100));
    EXPECT_FALSE(ignore->empty());

    auto remove = make(arvolt::mqtt2::RemoveOldest, 200);
    remove->push(sized(100, "before"));
    remove->stop();
    remove->push(sized(80, "after"));
    EXPECT_EQ(remove->pop().topic, "before");
    EXPECT_TRUE(remove->empty());
}
