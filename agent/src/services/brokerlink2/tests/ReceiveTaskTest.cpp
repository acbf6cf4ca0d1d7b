#include "ReceiveTask.h"
#include "ClientIdRegistry.h"
#include "Configuration.h"
#include "Fixtures.h"
#include "MQTTClientImpl.h"
#include "Waiting.h"

#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Delegate.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using arvolt::mqtt2::Configuration;
using arvolt::mqtt2::MQTTClientImpl;
using arvolt::mqtt2::ReceiveTask;
using arvolt::testsupport::waitUntil;
using brokertest::MessageSink;
using mqtt2test::message;
using mqtt2test::quickOptions;
using mqtt2test::uniqueId;

namespace {

Poco::Logger& testLogger()
{
    return Poco::Logger::get("BrokerLink2ReceiveTest");
}

class Mqtt2ReceiveTaskTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { broker = new brokertest::TestBroker(); }
    static void TearDownTestSuite()
    {
        delete broker;
        broker = nullptr;
    }

    std::shared_ptr<MQTTClientImpl> connected(std::string const& name)
    {
        auto client =
            std::make_shared<MQTTClientImpl>(uniqueId(name), quickOptions(broker->uri()), &testLogger());
        client->connect();
        return client;
    }

    static brokertest::TestBroker* broker;
};

brokertest::TestBroker* Mqtt2ReceiveTaskTest::broker = nullptr;

// Holds every delivery until released.
struct Gate
{
    void onMessage(void const*, IoT::MQTT::MessageArrivedEvent const&)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
};

// Counts arrivals on the library's thread, before the receive task queues them.
struct ArrivalCounter
{
    void onMessage(void const*, IoT::MQTT::MessageArrivedEvent const&) { ++count; }
    std::atomic<int> count{0};
};

} // namespace

TEST_F(Mqtt2ReceiveTaskTest, MessagesArriveInOrderOnTheReceiveThread)
{
    Configuration configuration(testLogger());
    auto client = connected("receiver");
    ReceiveTask task(testLogger(), configuration);
    MessageSink sink;
    task.messageArrived += Poco::delegate(&sink, &MessageSink::onMessage);
    task.init(client);
    std::string const topic = uniqueId("order");
    client->subscribe(topic, 1);
    auto sender = connected("sender");
    for (char const* payload : {"A", "B", "C"}) {
        sender->publishMessage(topic, message(payload, 1));
    }
    ASSERT_TRUE(sink.waitForCount(3));
    auto const got = sink.values();
    EXPECT_EQ(got[0].message.payload, "A");
    EXPECT_EQ(got[1].message.payload, "B");
    EXPECT_EQ(got[2].message.payload, "C");
    task.shutdown();
    task.messageArrived -= Poco::delegate(&sink, &MessageSink::onMessage);
    client->disconnect(1000);
    sender->disconnect(1000);
}

TEST_F(Mqtt2ReceiveTaskTest, AFailingHandlerCostsOnlyItsMessage)
{
    arvolt::testsupport::ScopedCapture log(testLogger());
    Configuration configuration(testLogger());
    auto client = connected("failing");
    ReceiveTask task(testLogger(), configuration);
    struct Thrower
    {
        void onMessage(void const*, IoT::MQTT::MessageArrivedEvent const& event)
        {
            if (event.message.payload == "bad") {
                throw std::runtime_error("cannot take it");
            }
        }
    } thrower;
    MessageSink sink;
    task.messageArrived += Poco::delegate(&thrower, &Thrower::onMessage);
    task.messageArrived += Poco::delegate(&sink, &MessageSink::onMessage);
    task.init(client);
    std::string const topic = uniqueId("failing");
    client->subscribe(topic, 1);
    auto sender = connected("sender");
    sender->publishMessage(topic, message("bad", 1));
    sender->publishMessage(topic, message("good", 1));
    ASSERT_TRUE(sink.waitForCount(1));
    EXPECT_EQ(sink.values()[0].message.payload, "good");
    EXPECT_TRUE(log.channel().contains("Reason: cannot take it"));
    task.shutdown();
    task.messageArrived -= Poco::delegate(&thrower, &Thrower::onMessage);
    task.messageArrived -= Poco::delegate(&sink, &MessageSink::onMessage);
    client->disconnect(1000);
    sender->disconnect(1000);
}

TEST_F(Mqtt2ReceiveTaskTest, ShutdownEndsAWaitingBlockingPushAndCountsWhatIsLeft)
{
    arvolt::testsupport::ScopedCapture log(testLogger());
    Configuration configuration(testLogger());
    configuration.maxQueueBufferSize = 200;
    auto client = connected("blocked");
    ArrivalCounter arrivals;
    client->messageArrived += Poco::delegate(&arrivals, &ArrivalCounter::onMessage);
    ReceiveTask task(testLogger(), configuration);
    Gate gate;
    task.messageArrived += Poco::delegate(&gate, &Gate::onMessage);
    task.init(client);
    std::string const topic = uniqueId("full");
    client->subscribe(topic, 0);
    auto sender = connected("flood");
    std::string const payload(100, 'p');
    for (int i = 0; i < 3; ++i) {
        sender->publishMessage(topic, message(payload, 0));
    }
    // The first is held in delivery, the second queued, the third waits for room.
    ASSERT_TRUE(waitUntil([&] { return arrivals.count.load() == 3 && !task.queue()->empty(); }));
    std::thread stopping([&] { task.shutdown(); });
    // The push gives up; once the delivery returns, the thread ends.
    ASSERT_TRUE(waitUntil([&] { return task.stopping(); }));
    gate.release();
    stopping.join();
    EXPECT_EQ(gate.entered, 1);
    EXPECT_TRUE(log.channel().contains("ReceiveTask stopped with 1 received messages not delivered"));
    // The library's thread is free again: the client disconnects.
    EXPECT_NO_THROW(client->disconnect(1000));
    client->messageArrived -= Poco::delegate(&arrivals, &ArrivalCounter::onMessage);
    task.messageArrived -= Poco::delegate(&gate, &Gate::onMessage);
    sender->disconnect(1000);
}

TEST_F(Mqtt2ReceiveTaskTest, ARelayAtQoS1KeepsGoingWithItsQueueFull)
{
    Configuration configuration(testLogger());
    // Room for two messages.
    configuration.maxQueueBufferSize = 2 * (72 + 40 + 8);
    auto client = connected("relay");
    ReceiveTask task(testLogger(), configuration);
    std::string const topic = uniqueId("relay");
    std::atomic<int> failures{0};
    struct Relay
    {
        MQTTClientImpl& client;
        std::string out;
        std::atomic<int>& failures;
        void onMessage(void const*, IoT::MQTT::MessageArrivedEvent const& event)
        {
            try {
                client.publishMessage(out, message(event.message.payload, 1));
            } catch (Poco::Exception const&) {
                ++failures;
            }
        }
    } relay{*client, topic + "/out", failures};
    task.messageArrived += Poco::delegate(&relay, &Relay::onMessage);
    task.init(client);
    client->subscribe(topic + "/in", 0);

    auto observer = connected("observer");
    MessageSink sink;
    observer->messageArrived += Poco::delegate(&sink, &MessageSink::onMessage);
    observer->subscribe(topic + "/out", 1);
    auto sender = connected("source");
    int const count = 40;
    for (int i = 0; i < count; ++i) {
        sender->publishMessage(topic + "/in",
                               message(std::string(40 - 8, 'x') + std::to_string(10000000 + i), 0));
    }
    ASSERT_TRUE(sink.waitForCount(count));
    EXPECT_EQ(failures.load(), 0);
    task.shutdown();
    task.messageArrived -= Poco::delegate(&relay, &Relay::onMessage);
    observer->messageArrived -= Poco::delegate(&sink, &MessageSink::onMessage);
    for (auto* c : {client.get(), observer.get(), sender.get()}) {
        c->disconnect(1000);
    }
}

TEST_F(Mqtt2ReceiveTaskTest, TwoInstancesOnOneBrokerGetDistinctIdsAndBothStayConnected)
{
    std::string const agent = uniqueId("agent");
    std::string const first = arvolt::ClientIdRegistry::acquire(agent, broker->uri(), "One");
    std::string const second = arvolt::ClientIdRegistry::acquire(agent, broker->uri(), "Two");
    EXPECT_EQ(first, agent);
    EXPECT_EQ(second, agent + ".Two");
    MQTTClientImpl a(first, quickOptions(broker->uri()), &testLogger());
    MQTTClientImpl b(second, quickOptions(broker->uri()), &testLogger());
    a.connect();
    b.connect();
    // A taken-over session would have dropped the first.
    MessageSink sink;
    a.messageArrived += Poco::delegate(&sink, &MessageSink::onMessage);
    std::string const topic = uniqueId("both");
    a.subscribe(topic, 1);
    b.publishMessage(topic, message("from two", 1));
    ASSERT_TRUE(sink.waitForCount(1));
    EXPECT_TRUE(a.connected());
    a.messageArrived -= Poco::delegate(&sink, &MessageSink::onMessage);
    a.disconnect(1000);
    b.disconnect(1000);
    arvolt::ClientIdRegistry::release(agent, broker->uri(), "One");
    arvolt::ClientIdRegistry::release(agent, broker->uri(), "Two");
}

// One broker spelled two ways is one endpoint: the second instance gets its own id, or the broker
// would close one session for the other, for ever.
TEST(ClientIdRegistry, SpellingsOfOneBrokerGiveDistinctIds)
{
    struct Case
    {
        char const* first;
        char const* second;
    };
    for (auto const& c : {
             Case{"tcp://127.0.0.1:1883", "tcp://localhost:1883"},
             Case{"tcp://127.0.0.1:1883", "mqtt://LocalHost:1883"},
             Case{"tcp://127.0.0.1", "tcp://localhost:1883"},
             Case{"tcp://localhost:1883", "tcp://user:pw@127.0.0.1:1883"},
             Case{"tcp://127.0.0.1:1883", "tcp://alice:se/cret@localhost:1883"},
             Case{"ssl://127.0.0.1:8883", "mqtts://localhost"},
             Case{"ws://127.0.0.1/mqtt", "ws://localhost:80"},
             Case{"tcp://[::1]:1883", "tcp://[0:0:0:0:0:0:0:1]:1883"},
         }) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        std::string const agent = uniqueId("agent");
        EXPECT_EQ(arvolt::ClientIdRegistry::acquire(agent, c.first, "One"), agent);
        EXPECT_EQ(arvolt::ClientIdRegistry::acquire(agent, c.second, "Two"), agent + ".Two");
        arvolt::ClientIdRegistry::release(agent, c.first, "One");
        // Once the holder is gone, the plain id is free for the next instance of that broker.
        EXPECT_EQ(arvolt::ClientIdRegistry::acquire(agent, c.first, "Three"), agent);
        EXPECT_EQ(arvolt::ClientIdRegistry::acquire(agent, c.second, "Four"), agent + ".Four");
        for (auto const& user : {std::make_pair(c.second, "Two"), std::make_pair(c.first, "Three"),
                                 std::make_pair(c.second, "Four")}) {
            arvolt::ClientIdRegistry::release(agent, user.first, user.second);
        }
    }
    for (auto const& c : {
             Case{"tcp://127.0.0.1:1883", "tcp://127.0.0.1:1884"},
             Case{"tcp://127.0.0.1:1883", "ssl://127.0.0.1:1883"},
             Case{"tcp://127.0.0.1:1883", "tcp://127.0.0.2:1883"},
         }) {
        SCOPED_TRACE(std::string(c.first) + " beside " + c.second);
        std::string const agent = uniqueId("agent");
        EXPECT_EQ(arvolt::ClientIdRegistry::acquire(agent, c.first, "One"), agent);
        EXPECT_EQ(arvolt::ClientIdRegistry::acquire(agent, c.second, "Two"), agent);
        arvolt::ClientIdRegistry::release(agent, c.first, "One");
        arvolt::ClientIdRegistry::release(agent, c.second, "Two");
    }
    EXPECT_EQ(arvolt::ClientIdRegistry::endpointOf("TCP://u:p@LOCALHOST"), "tcp://127.0.0.1:1883");
}
