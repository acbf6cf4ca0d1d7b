/*
 * These tests run a connection task against a live test broker and watch it through the status
 * stream, the client's subscription map and received messages. A rig parses a configuration,
 * builds the client from it and hands both to the task; a test then calls init before it
 * publishes, subscribes or switches the connection. Since connecting and subscribing happen in the
 * background, the tests wait for a status or a map entry before the next step. The publish failure
 * counter is tested alone, without a broker.
 */
#include "ConnectTask.h"
#include "MQTTClientImpl.h"
#include "PublishErrorException.h"
#include "Rig.h"
#include "StatisticsBase.h"
#include "TestBroker.h"

#include <arvolt/mockyard/TcpProxyForwarder.h>
#include <arvolt/service/DelayCalculator.h>

#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <memory>

using arvolt::ConfigurationParser;
using arvolt::ConnectTask;
using arvolt::MQTTClientImpl;
using arvolt::PublishErrorException;
using brokertest::Status;

namespace {

IoT::MQTT::Message message(std::string const& payload, int qos)
{
    IoT::MQTT::Message m;
    m.payload = payload;
    m.qos = qos;
    return m;
}

// Short intervals, so that a failing or cut connection is noticed within the time a test is ready
// to wait.
std::string const fastOptions = "<ConnectionOptions>" + brokertest::option("ConnectTimeout", "2") +
                                brokertest::option("KeepAliveInterval", "5") +
                                brokertest::option("RetryInterval", "5") + "</ConnectionOptions>";

// A connection task with its client and status stream, shut down at the end.
struct TaskRig
{
    // Declaration order matters: the parser takes the logger of this fixture, so the fixture must
    // be built first and destroyed after it.
    brokertest::StatusFixture fixture;
    ConfigurationParser parser{fixture.logger};
    std::shared_ptr<MQTTClientImpl> client;
    std::unique_ptr<ConnectTask> task;
    brokertest::MessageSink sink;

    // The extra attributes go into the service element, which is how a test sets options such as
    // PublishErrorTolerance.
    TaskRig(std::uint16_t port, std::string const& attributes = "")
    {
        brokertest::parseInto(parser,
                              brokertest::serviceXml("BrokerAddress=\"tcp://127.0.0.1\" BrokerPort=\"" +
                                                         std::to_string(port) + "\" " + attributes,
                                                     fastOptions));
        // Parsing has to come first, because the client takes both its URI and its connect options
        // from the parser.
        client = std::make_shared<MQTTClientImpl>(parser.getConnectOptions().serverURIs.front(),
                                                  brokertest::uniqueId("task"), parser.getConnectOptions());
        client->messageArrived += Poco::delegate(&sink, &brokertest::MessageSink::onMessage);
        task = std::make_unique<ConnectTask>(fixture.logger, client, parser);
    }
    ~TaskRig()
    {
        // The task is stopped and destroyed before the delegate is removed. Some tests have
        // already called shutdown themselves, so a second call must be harmless. The delegate
        // holds a pointer to the sink, which is destroyed before the client as the later member,
        // so it has to be removed here.
        task->shutdown();
        task.reset();
        client->messageArrived -= Poco::delegate(&sink, &brokertest::MessageSink::onMessage);
    }

    bool subscribed(std::string const& topic) const
    {
        for (auto const& entry : client->subscribedTopics()) {
            if (entry.topic == topic) {
                return true;
            }
        }
        return false;
    }

    // Polls up to 2000 times with 10 ms pauses, so it gives up after roughly 20 seconds and
    // returns false rather than hanging the run.
    bool waitUntilSubscribed(std::string const& topic)
    {
        // The loop reports nothing when it sends a subscription; the client's map shows it.
        for (int i = 0; i < 2000; ++i) {
            if (subscribed(topic)) {
                return true;
            }
            Poco::Thread::sleep(10);
        }
        return false;
    }
};

class ConnectTaskTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Retry delays of tens of milliseconds instead of seconds.
        arvolt::DelayCalculator::setTimeScaleForTesting(20);
        // One broker serves the whole suite, which is why client ids and most subscribed topics
        // are made unique: tests must not see each other's sessions or messages.
        broker = new brokertest::TestBroker();
    }
    static void TearDownTestSuite()
    {
        delete broker;
        broker = nullptr;
        // The scale is a static setting that outlives this suite, so it is put back for other
        // tests in the same process.
        arvolt::DelayCalculator::setTimeScaleForTesting(1);
    }
    static brokertest::TestBroker* broker;
};

brokertest::TestBroker* ConnectTaskTest::broker = nullptr;

// Publishes from a separate client.
struct Publisher
{
    explicit Publisher(std::string const& uri)
        : client(uri, brokertest::uniqueId("publisher"), arvolt::ConnectOptions())
    {
        client.connect();
    }
    ~Publisher() { client.disconnect(1000); }
    MQTTClientImpl client;
};

} // namespace

// Each failure adds one and each success takes one away, but never below zero. Reaching the
// tolerance fires the event and resets the count: with tolerance 5, "fffsfff" gives 1, 2, 3, 2, 3,
// 4 and then 0 with one event. Tolerances 1 and 0 behave alike, firing on every failure.
TEST(PublishStatistics, CountsFailuresUpToTheTolerance)
{
    struct Case
    {
        unsigned tolerance;
        std::string outcomes; // f = failure, s = success
        std::vector<unsigned> counts;
        int fired;
    };
    Case const cases[] = {
        {5, "fffsfff", {1, 2, 3, 2, 3, 4, 0}, 1},
        {1, "fff", {0, 0, 0}, 3},
        {0, "ff", {0, 0}, 2},
        {3, "ssfs", {0, 0, 1, 0}, 0},
    };
    for (auto const& c : cases) {
        mqtt::StatisticsBase statistics(c.tolerance);
        struct Counter
        {
            int fired = 0;
            void onReached(void const*) { ++fired; }
        } counter;
        statistics.toleranceReached += Poco::delegate(&counter, &Counter::onReached);
        std::vector<unsigned> counts;
        for (char const outcome : c.outcomes) {
            if (outcome == 'f') {
                statistics.reportPublishFailure("t");
            } else {
                statistics.reportPublishSuccess("t");
            }
            counts.push_back(statistics.failures());
        }
        EXPECT_EQ(counts, c.counts) << c.outcomes;
        EXPECT_EQ(counter.fired, c.fired) << c.outcomes;
        // The counter is declared after the statistics object and so is destroyed first; the
        // delegate pointing at it is removed beforehand.
        statistics.toleranceReached -= Poco::delegate(&counter, &Counter::onReached);
    }
}

TEST_F(ConnectTaskTest, StatusFollowsACutLinkAndTopicsAreRenewedAfterTheReconnect)
{
    // The task connects through this forwarder, so the link can be cut while the broker keeps
    // running. Port 0 leaves the choice of a free port to the system, and the rig asks for the
    // actual one.
    arvolt::testHelper::TcpProxyForwarder forwarder(0, Poco::Net::SocketAddress("127.0.0.1", broker->port()));
    Poco::Thread thread;
    thread.start(forwarder);
    forwarder.start();
    {
        // The inner block destroys the rig, and with it the task, before the forwarder is shut
        // down and its thread joined.
        TaskRig rig(forwarder.port());
        rig.task->init(rig.fixture.status, true);
        ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
        EXPECT_EQ(rig.fixture.statuses.values().front(), Status(false, 0, ""));

        std::string const topic = brokertest::uniqueId("renewed");
        rig.task->subscribe(topic, 1);
        // The subscription must have been sent before the cut; otherwise the test would exercise a
        // pending subscription instead of the renewal of an established one.
        ASSERT_TRUE(rig.waitUntilSubscribed(topic));

        forwarder.stop();
        ASSERT_TRUE(rig.fixture.waitForStatus(false, -1));
        forwarder.start();
        ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));

        // Publishes straight to the broker, bypassing the forwarder. The test does not subscribe
        // again, so the message can arrive only if the topic is active on the new connection.
        Publisher publisher(broker->uri());
        publisher.client.publishMessage(topic, message("after reconnect", 1));
        ASSERT_TRUE(rig.sink.waitForCount(1));
        EXPECT_EQ(rig.sink.values()[0].message.payload, "after reconnect");
    }
    forwarder.shutdown();
    thread.join();
}

// With tolerance 1 a single failed publish is enough to trigger the rebuild. The topic contains
// the byte 0xFF, which cannot occur in UTF-8, so the client refuses it although the connection is
// healthy.
TEST_F(ConnectTaskTest, AFailedPublishWithToleranceOneRebuildsTheConnection)
{
    TaskRig rig(broker->port(), "PublishErrorTolerance=\"1\"");
    rig.task->init(rig.fixture.status, true);
    ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
    // The count taken here is also the index of the first status reported after the failure. At
    // least two more must follow: a disconnect at that index and a connected status at the end.
    std::size_t const before = rig.fixture.statuses.values().size();

    try {
        rig.task->publish("bad\xff", message("x", 1));
        FAIL() << "published";
    } catch (PublishErrorException const& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Publish failed for 'bad", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("invalid UTF-8 string"), std::string::npos) << e.what();
    }
    ASSERT_TRUE(rig.fixture.statuses.waitFor([before](std::vector<Status> const& seen) {
        return seen.size() >= before + 2 && seen.back() == Status(true, 0, "");
    }));
    EXPECT_EQ(rig.fixture.statuses.values()[before], Status(false, 0, ""));
    EXPECT_NO_THROW(rig.task->publish("good/topic", message("x", 1)));
}

// A disabled connection and a finished shutdown each refuse with their own message, and the
// shutdown message takes over although the connection is disabled in both cases.
TEST_F(ConnectTaskTest, PublishRefusalsBeforeTheClientIsTried)
{
    {
        TaskRig rig(broker->port());
        rig.task->init(rig.fixture.status, false);
        try {
            rig.task->publish("a", message("x", 0));
            FAIL() << "published";
        } catch (PublishErrorException const& e) {
            EXPECT_STREQ(e.what(), "Connection with the broker interrupted");
        }
        EXPECT_FALSE(rig.client->connected());
        rig.task->shutdown();
        try {
            rig.task->publish("a", message("x", 0));
            FAIL() << "published";
        } catch (PublishErrorException const& e) {
            EXPECT_STREQ(e.what(), "Shutdown in progress");
        }
    }
    // Enabled but not yet connected: the publishing thread connects itself.
    TaskRig rig(broker->port());
    rig.task->init(rig.fixture.status, true);
    // No wait for a connected status here, on purpose: publishing immediately after init has to
    // succeed.
    EXPECT_NO_THROW(rig.task->publish("b", message("x", 1)));
}

// The connection starts disabled so that the requests stay pending until it is enabled. The second
// topic acts as a marker: it was requested after the dropped one, so once it is subscribed the
// absence of the first means cancelled, not merely late.
TEST_F(ConnectTaskTest, AnUnsubscriptionCancelsAPendingSubscription)
{
    TaskRig rig(broker->port());
    rig.task->init(rig.fixture.status, false);
    std::string const dropped = brokertest::uniqueId("dropped");
    std::string const kept = brokertest::uniqueId("kept");
    rig.task->subscribe(dropped, 0);
    rig.task->unsubscribe(dropped);
    rig.task->subscribe(kept, 0);
    rig.task->enableConnection(true);
    ASSERT_TRUE(rig.waitUntilSubscribed(kept));
    EXPECT_FALSE(rig.subscribed(dropped));
}

TEST_F(ConnectTaskTest, DisablingDisconnectsAndEnablingConnectsAgain)
{
    TaskRig rig(broker->port());
    rig.task->init(rig.fixture.status, true);
    ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
    rig.task->enableConnection(false);
    // Checked without waiting, so enableConnection(false) must have disconnected and reported by
    // the time it returns. The same is required of shutdown further down.
    EXPECT_EQ(rig.fixture.statuses.values().back(), Status(false, 0, ""));
    EXPECT_FALSE(rig.client->connected());
    rig.task->enableConnection(true);
    ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
    rig.task->shutdown();
    EXPECT_EQ(rig.fixture.statuses.values().back(), Status(false, 0, ""));
    EXPECT_FALSE(rig.client->connected());
}

TEST_F(ConnectTaskTest, AFailedConnectIsReportedWithTheClientCode)
{
    // The rig is pointed at a free port instead of the broker's, so the connect attempt fails.
    TaskRig rig(brokertest::freePort());
    rig.task->init(rig.fixture.status, true);
    ASSERT_TRUE(rig.fixture.statuses.waitFor(
        [](std::vector<Status> const& seen) { return !seen.empty() && std::get<1>(seen.back()) == -1; }));
    auto const last = rig.fixture.statuses.values().back();
    EXPECT_FALSE(std::get<0>(last));
    // Only the start of the text is compared, up to the colon before the port, because the port
    // differs from run to run.
    EXPECT_EQ(std::get<2>(last).rfind("I/O error: Cannot connect to MQTT server \"tcp://127.0.0.1:", 0), 0u)
        << std::get<2>(last);
}
