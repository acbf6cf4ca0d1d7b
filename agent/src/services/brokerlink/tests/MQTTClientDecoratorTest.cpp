#include "MQTTClientDecorator.h"
#include "MQTTClientImpl.h"
#include "Rig.h"
#include "TestBroker.h"

#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>

using arvolt::ConfigurationParser;
using arvolt::MQTTClientDecorator;
using arvolt::MQTTClientImpl;

namespace {

// A message whose size estimate is `estimate` (a 10-byte topic and the rest payload).
IoT::MQTT::MessageArrivedEvent sized(std::size_t estimate, char tag)
{
    IoT::MQTT::MessageArrivedEvent event;
    event.topic = std::string("topic/") + tag + "/xx";
    event.message.payload.assign(estimate - 10 - 72, tag);
    return event;
}

// A decorator in front of a client that never connects; messages are fired through the client's
// own event as the library's thread would.
struct QueueRig
{
    brokertest::StatusFixture fixture;
    ConfigurationParser parser{fixture.logger};
    std::shared_ptr<MQTTClientImpl> client;
    std::unique_ptr<MQTTClientDecorator> decorator;
    brokertest::MessageSink sink;

    QueueRig(std::string const& strategy, unsigned budget = 1000)
    {
        brokertest::parseInto(
            parser, brokertest::serviceXml("EnableConnection=\"false\" OverflowStrategy=\"" + strategy +
                                           "\" MaxQueueBufferSize=\"" + std::to_string(budget) + "\""));
        client = std::make_shared<MQTTClientImpl>("tcp://127.0.0.1:1", brokertest::uniqueId("queue"),
                                                  parser.getConnectOptions());
        decorator = std::make_unique<MQTTClientDecorator>(client, fixture.logger, parser);
        decorator->messageArrived += Poco::delegate(&sink, &brokertest::MessageSink::onMessage);
    }
    ~QueueRig()
    {
        decorator->shutdown();
        decorator.reset();
    }

    // Whether the message was taken, as the library's thread learns it.
    bool arrive(IoT::MQTT::MessageArrivedEvent const& event)
    {
        IoT::MQTT::MessageArrivedEvent offered = event;
        offered.handled = true;
        client->messageArrived.notify(client.get(), offered);
        return offered.handled;
    }

    std::string delivered() const
    {
        std::string tags;
        for (auto const& event : sink.values()) {
            tags += event.message.payload.front();
        }
        return tags;
    }
};

// Holds the worker inside a delegate until opened.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;

    void onMessage(void const*, IoT::MQTT::MessageArrivedEvent const&)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    bool waitEntered(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered >= count; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

} // namespace

TEST(ReceiveQueue, SizeEstimateCountsTopicPayloadAndAFixedCharge)
{
    EXPECT_EQ(MQTTClientDecorator::sizeEstimateOf(sized(1000, 'a')), 1000u);
    IoT::MQTT::MessageArrivedEvent event;
    event.topic = "abc";
    event.message.binaryPayload.assign(50, 'x');
    EXPECT_EQ(MQTTClientDecorator::sizeEstimateOf(event), 75u);
}

TEST(ReceiveQueue, OverflowStrategiesDecideWhatEntersAFullQueue)
{
    struct Case
    {
        char const* name;
        char const* strategy;
        std::vector<std::size_t> estimates; // tagged a, b, c, ... in order
        std::string delivered;
    };
    Case const cases[] = {
        {"exact budget dropped", "IgnoreNew", {1000}, ""},
        {"exact budget replaces", "removeOldest", {1000}, "a"},
        {"600 + 400 does not fit, 399 does", "IgnoreNew", {600, 400, 399}, "ac"},
        {"oldest removed until it fits", "RemoveOldest", {300, 300, 300, 500}, "cd"},
        {"larger than the budget empties the queue", "RemoveOldest", {300, 1500}, "b"},
    };
    for (auto const& c : cases) {
        QueueRig rig(c.strategy);
        char tag = 'a';
        for (auto const estimate : c.estimates) {
            rig.arrive(sized(estimate, tag++));
        }
        // The worker starts only now and hands over what the queue kept, in order.
        rig.decorator->init(rig.fixture.status);
        ASSERT_TRUE(rig.sink.waitForCount(c.delivered.size())) << c.name;
        rig.decorator->shutdown();
        EXPECT_EQ(rig.delivered(), c.delivered) << c.name;
    }
}

// Under Blocking the library's thread never waits for room, and no message is lost: one that does
// not fit enters over the budget.
TEST(ReceiveQueue, UnderBlockingAMessageThatDoesNotFitEntersAtOnce)
{
    QueueRig rig("Blocking");
    Gate gate;
    rig.decorator->messageArrived += Poco::delegate(&gate, &Gate::onMessage);
    rig.decorator->init(rig.fixture.status);

    EXPECT_TRUE(rig.arrive(sized(600, 'a')));
    ASSERT_TRUE(gate.waitEntered(1)); // the worker holds a; the queue is empty
    EXPECT_TRUE(rig.arrive(sized(600, 'b')));
    EXPECT_TRUE(rig.arrive(sized(600, 'c'))); // 1200 of 1000 bytes: taken, and at once
    EXPECT_TRUE(rig.arrive(sized(2000, 'd')));
    gate.release();
    ASSERT_TRUE(rig.sink.waitForCount(4));
    EXPECT_EQ(rig.delivered(), "abcd");
    rig.decorator->messageArrived -= Poco::delegate(&gate, &Gate::onMessage);
}

TEST(ReceiveQueue, AfterShutdownMessagesAreDroppedAndQueuedOnesNotDelivered)
{
    QueueRig rig("Blocking");
    Gate gate;
    rig.decorator->messageArrived += Poco::delegate(&gate, &Gate::onMessage);
    rig.decorator->init(rig.fixture.status);
    rig.arrive(sized(600, 'a'));
    ASSERT_TRUE(gate.waitEntered(1));
    rig.arrive(sized(600, 'b'));
    rig.arrive(sized(600, 'c'));
    rig.decorator->shutdown(); // returns although the worker still delivers a
    EXPECT_TRUE(rig.arrive(sized(100, 'd')));
    gate.release();
    rig.decorator->waitForWorker();
    rig.decorator->messageArrived -= Poco::delegate(&gate, &Gate::onMessage);
    EXPECT_EQ(rig.delivered(), "a");
}

TEST(ReceiveQueue, EveryDelegateGetsEveryMessageInOrderAndAThrowingOneDoesNotStopTheWorker)
{
    QueueRig rig("Blocking", 65536);
    struct Thrower
    {
        void onMessage(void const*, IoT::MQTT::MessageArrivedEvent const& event)
        {
            if (event.message.payload.front() == 'a') {
                throw Poco::RuntimeException("bad sample");
            }
        }
    } thrower;
    brokertest::MessageSink second;
    rig.decorator->messageArrived += Poco::delegate(&thrower, &Thrower::onMessage);
    rig.decorator->messageArrived += Poco::delegate(&second, &brokertest::MessageSink::onMessage);
    rig.decorator->init(rig.fixture.status);
    for (char tag : std::string("abcde")) {
        rig.arrive(sized(100, tag));
    }
    ASSERT_TRUE(second.waitForCount(4));
    // The first sink sits before the thrower; the second after it misses only the failed message.
    EXPECT_EQ(rig.delivered(), "abcde");
    std::string tags;
    for (auto const& event : second.values()) {
        tags += event.message.payload.front();
    }
    EXPECT_EQ(tags, "bcde");
    rig.decorator->shutdown();
    rig.decorator->messageArrived -= Poco::delegate(&thrower, &Thrower::onMessage);
    rig.decorator->messageArrived -= Poco::delegate(&second, &brokertest::MessageSink::onMessage);
}

TEST(ReceiveQueue, ConnectsOnlyOnceEnabledAndDeliversWhatTheBrokerSends)
{
    brokertest::TestBroker broker;
    brokertest::StatusFixture fixture;
    ConfigurationParser parser{fixture.logger};
    brokertest::parseInto(
        parser, brokertest::serviceXml("EnableConnection=\"false\" BrokerAddress=\"tcp://127.0.0.1\" "
                                       "BrokerPort=\"" +
                                       std::to_string(broker.port()) + "\""));
    auto client =
        std::make_shared<MQTTClientImpl>(parser.getConnectOptions().serverURIs.front(),
                                         brokertest::uniqueId("decorated"), parser.getConnectOptions());
    MQTTClientDecorator decorator(client, fixture.logger, parser);
    brokertest::MessageSink sink;
    decorator.messageArrived += Poco::delegate(&sink, &brokertest::MessageSink::onMessage);
    decorator.init(fixture.status);
    std::string const topic = brokertest::uniqueId("decorated");
    decorator.subscribe(topic, 1);
    EXPECT_FALSE(client->connected());
    decorator.enableConnection(true);
    ASSERT_TRUE(fixture.waitForStatus(true, 0));

    IoT::MQTT::Message m;
    m.payload = "through the queue";
    m.qos = 1;
    // The subscription goes out on the task's thread; the client's map shows when it has.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (client->subscribedTopics().empty() && std::chrono::steady_clock::now() < deadline) {
        Poco::Thread::sleep(10);
    }
    ASSERT_FALSE(client->subscribedTopics().empty());
    decorator.publishMessage(topic, m);
    ASSERT_TRUE(sink.waitForCount(1));
    decorator.shutdown();
    decorator.messageArrived -= Poco::delegate(&sink, &brokertest::MessageSink::onMessage);
    EXPECT_EQ(sink.values().front().message.payload, "through the queue");
}
