/*
 * Runs a ConnectTask against test brokers and checks the status samples it writes, its retry
 * delay, its pending subscriptions and the exceptions from publish. Rig joins fixture,
 * configuration, client and task; a test then enables the connection, waits for a status and
 * disturbs the link. Connecting and subscribing finish some time after the call that asks for
 * them, so the tests wait for a condition before the next step, whereas publish reports failure
 * directly to its caller. Two tests at the start cover failure counting and the pending requests
 * without a broker.
 */
#include "ConnectTask.h"
#include "Configuration.h"
#include "Fixtures.h"
#include "MQTTClientImpl.h"
#include "Mqtt2PublishErrorException.h"
#include "StatisticsBase.h"
#include "StatusFixture.h"

#include <arvolt/mockyard/TcpProxyForwarder.h>
#include <arvolt/service/DelayCalculator.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <memory>

using arvolt::mqtt2::ConnectTask;
using arvolt::mqtt2::MQTTClientImpl;
using arvolt::testsupport::waitUntil;
using brokertest::Status;
using mqtt2test::message;
using mqtt2test::uniqueId;

namespace {

// A task on its own client, with the status samples it writes.
struct Rig
{
    // The adjust function has to run before the client is created, because the client receives the
    // options in its constructor. Changes made to them later might not reach it.
    explicit Rig(std::string const& uri, unsigned tolerance = 5,
                 std::function<void(arvolt::mqtt2::ConnectOptions&)> const& adjust = nullptr)
        : configuration(fixture.logger)
    {
        // The status fixture's names.
        configuration.type = "BrokerLink";
        configuration.name = "Link";
        configuration.publishErrorTolerance = tolerance;
        configuration.connectOptions = mqtt2test::quickOptions(uri);
        if (adjust) {
            adjust(configuration.connectOptions);
        }
        client =
            std::make_shared<MQTTClientImpl>(uniqueId("task"), configuration.connectOptions, &fixture.logger);
        task = std::make_unique<ConnectTask>(fixture.logger, configuration);
        // After init the task is ready but does not connect until enableConnection(true).
        // Subscriptions may be requested in between and are held as pending.
        task->init(fixture.streams, client);
    }
    // Stops and releases the task while the client, configuration and fixture it was given still
    // exist. A test may have called shutdown itself, so the task has to accept a second call.
    ~Rig()
    {
        task->shutdown();
        task.reset();
    }

    bool seen(Status const& status)
    {
        return fixture.statuses.waitFor([&](std::vector<Status> const& all) {
            return std::find(all.begin(), all.end(), status) != all.end();
        });
    }

    // Must stay the first member: the configuration is built from its logger, and members are
    // initialised in the order of declaration.
    brokertest::StatusFixture fixture;
    arvolt::mqtt2::Configuration configuration;
    std::shared_ptr<MQTTClientImpl> client;
    std::unique_ptr<ConnectTask> task;
};

// Shortens the retry delays by a factor of 20. The scale is a static setting that outlives a test,
// so TearDown puts it back to 1 for whatever runs next in the same process.
class Mqtt2ConnectTaskTest : public ::testing::Test
{
protected:
    void SetUp() override { arvolt::DelayCalculator::setTimeScaleForTesting(20); }
    void TearDown() override { arvolt::DelayCalculator::setTimeScaleForTesting(1); }
};

} // namespace

TEST(Mqtt2Statistics, CountsFailuresUpToTheTolerance)
{
    arvolt::mqtt2::StatisticsBase statistics(5);
    int fired = 0;
    // Poco::delegate needs an object and a method. The counter refers to the test's own variable,
    // so the result can be read there.
    struct Counter
    {
        int& fired;
        void onReached(void const*) { ++fired; }
    } counter{fired};
    statistics.toleranceReached += Poco::delegate(&counter, &Counter::onReached);
    for (int i = 0; i < 4; ++i) {
        statistics.reportPublishFailure("t");
    }
    // A success takes one failure off and does not clear the count: four failures and one success
    // leave 3.
    statistics.reportPublishSuccess("t");
    EXPECT_EQ(statistics.failures(), 3u);
    statistics.reportPublishFailure("t");
    EXPECT_EQ(fired, 0);
    // The count goes from 3 to 4 without an event, and this failure makes it 5. The event fires
    // once and counting starts again at 0.
    statistics.reportPublishFailure("t");
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(statistics.failures(), 0u);
    // Poco finds the registration by comparing object and method, so a newly made delegate removes
    // the earlier one. This comes before the counter goes out of scope, as it is destroyed ahead
    // of the statistics.
    statistics.toleranceReached -= Poco::delegate(&counter, &Counter::onReached);

    // A tolerance of 0 acts like 1: two failures give two events.
    for (unsigned tolerance : {0u, 1u}) {
        arvolt::mqtt2::StatisticsBase each(tolerance);
        int reached = 0;
        Counter c{reached};
        each.toleranceReached += Poco::delegate(&c, &Counter::onReached);
        each.reportPublishFailure("t");
        each.reportPublishFailure("t");
        EXPECT_EQ(reached, 2) << tolerance;
        each.toleranceReached -= Poco::delegate(&c, &Counter::onReached);
    }
}

TEST(Mqtt2Subscriptions, PendingRequestsCancelAndOverwrite)
{
    arvolt::mqtt2::SubscriptionsContainer pending;
    pending.add("t", 1);
    // Removing a topic whose subscription is still pending cancels that request. No unsubscription
    // is queued, since the broker has not heard of the topic.
    pending.remove("t");
    EXPECT_TRUE(pending.subscriptions.empty());
    EXPECT_TRUE(pending.unsubscriptions.empty());
    pending.add("q", 0);
    // One entry is kept for a topic, and the later QoS replaces the earlier one.
    pending.add("q", 2);
    EXPECT_EQ(pending.subscriptions.at("q"), 2);
    pending.remove("s");
    // Unsubscriptions are not merged in this way; two requests for the same topic stay as two
    // entries.
    pending.remove("s");
    EXPECT_EQ(pending.unsubscriptions.size(), 2u);
    pending.clear();
    EXPECT_TRUE(pending.subscriptions.empty() && pending.unsubscriptions.empty());
}

TEST_F(Mqtt2ConnectTaskTest, StatusFollowsConnectKillAndRestartWithDelaysGrowingAndReset)
{
    mqtt2test::RestartableBroker broker;
    Rig rig(broker.uri());
    ASSERT_TRUE(rig.fixture.statuses.waitForCount(1));
    EXPECT_EQ(rig.fixture.statuses.values()[0], Status(false, 0, ""));
    // Not enabled: nothing is tried.
    EXPECT_FALSE(rig.client->connected());
    rig.task->enableConnection(true);
    ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
    std::string const topic = uniqueId("renewed");
    rig.task->subscribe(topic, 1);
    // Waits until the broker has accepted the topic. Otherwise it could still be pending at the
    // kill, and the test would not show the renewal of an existing subscription.
    ASSERT_TRUE(waitUntil([&] { return rig.client->subscribedTopics().size() == 1; }));
    // The delay while connected is the baseline, compared after the kill and again after the
    // restart.
    unsigned const start = rig.task->delay();

    broker.kill();
    ASSERT_TRUE(rig.fixture.waitForStatus(false, -128));
    // Each failed attempt loop makes the wait longer, up to its maximum.
    ASSERT_TRUE(waitUntil([&] { return rig.task->delay() >= 32000 / 20; }));
    EXPECT_GT(rig.task->delay(), start);
    // Further failed attempts must not replace the status with another code.
    auto const failed = rig.fixture.statuses.values().back();
    EXPECT_EQ(std::get<1>(failed), -128) << std::get<2>(failed);

    broker.start();
    ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
    // The status may be written before the delay is set back, so this waits instead of comparing
    // at once.
    ASSERT_TRUE(waitUntil([&] { return rig.task->delay() == start; }));

    // The subscription came back with the new session.
    mqtt2test::RestartableBroker* b = &broker;
    MQTTClientImpl sender(uniqueId("sender"), mqtt2test::quickOptions(b->uri()), &rig.fixture.logger);
    brokertest::MessageSink sink;
    // The sink listens before the sender publishes, so the message cannot arrive unnoticed. It is
    // unregistered again below because it is destroyed before the client.
    rig.client->messageArrived += Poco::delegate(&sink, &brokertest::MessageSink::onMessage);
    sender.connect();
    sender.publishMessage(topic, message("after restart", 1));
    EXPECT_TRUE(sink.waitForCount(1));
    rig.client->messageArrived -= Poco::delegate(&sink, &brokertest::MessageSink::onMessage);
    sender.disconnect(1000);

    rig.task->shutdown();
    // A requested shutdown ends with code 0, unlike the -128 after the broker was killed.
    EXPECT_EQ(rig.fixture.statuses.values().back(), Status(false, 0, ""));
    try {
        rig.task->publish(topic, message("late", 0));
        FAIL() << "published";
    } catch (arvolt::Mqtt2PublishErrorException const& e) {
        EXPECT_STREQ(e.what(), "Shutdown in progress");
    }
}

TEST_F(Mqtt2ConnectTaskTest, TopicsWhoseResubscribeFailsAreSubscribedAgainOneByOne)
{
    mqtt2test::RestartableBroker broker;
    arvolt::testsupport::ScopedCapture log(Poco::Logger::get("BrokerLinkTest"));
    Rig rig(broker.uri());
    rig.task->enableConnection(true);
    ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
    // Long names: one subscription fits in the packet limit below, both in one packet do not.
    std::string const stem = uniqueId("resubscribe") + "/" + std::string(50, 'x');
    std::vector<std::string> const topics{stem + "/a", stem + "/b"};
    for (auto const& topic : topics) {
        rig.task->subscribe(topic, 1);
    }
    ASSERT_TRUE(waitUntil([&] { return rig.client->subscribedTopics().size() == 2; }));

    // The restarted broker drops the client on the renewal of both topics in one packet.
    broker.kill();
    ASSERT_TRUE(rig.fixture.waitForStatus(false, -128));
    // The limit is set while the broker is down. The first subscriptions were made without it, and
    // the restarted broker has it from the beginning.
    broker.configure("max_packet_size 110\n");
    broker.start();
    // Proves that the joint renewal really failed. Without this check the test could pass even if
    // the topics had never been requested one by one.
    ASSERT_TRUE(waitUntil([&] { return log.channel().contains("Failed to resubscribe client \""); }));
    // Connection, subscribed topics and an empty pending list have to hold in the same pass, as
    // the client may drop and reconnect in between. The pending requests are read under their
    // mutex because the task changes them concurrently, and the client is asked before the lock is
    // taken.
    ASSERT_TRUE(waitUntil([&] {
        bool const renewed = rig.client->connected() && rig.client->subscribedTopics().size() == 2;
        Poco::Mutex::ScopedLock lock(rig.task->pending().subscribeMutex);
        return renewed && rig.task->pending().subscriptions.empty();
    }));

    brokertest::MessageSink sink;
    rig.client->messageArrived += Poco::delegate(&sink, &brokertest::MessageSink::onMessage);
    MQTTClientImpl sender(uniqueId("sender"), mqtt2test::quickOptions(broker.uri()), &rig.fixture.logger);
    sender.connect();
    for (auto const& topic : topics) {
        sender.publishMessage(topic, message("again", 1));
    }
    EXPECT_TRUE(sink.waitForCount(2));
    rig.client->messageArrived -= Poco::delegate(&sink, &brokertest::MessageSink::onMessage);
    sender.disconnect(1000);
    std::vector<std::string> arrived;
    for (auto const& event : sink.values()) {
        arrived.push_back(event.topic);
    }
    // Checks content and order, so a message that came twice in place of the other would be
    // noticed.
    EXPECT_EQ(arrived, topics);
}

TEST_F(Mqtt2ConnectTaskTest, ToleranceFiveForcesAReconnect)
{
    brokertest::TestBroker broker;
    Rig rig(broker.uri(), 5);
    rig.task->enableConnection(true);
    ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
    // Remembers where the new samples begin, because the history already holds a disconnected and
    // a connected status from the start.
    std::size_t const before = rig.fixture.statuses.values().size();
    for (int i = 0; i < 5; ++i) {
        try {
            // Refused by the client library at once.
            rig.task->publish("bad\xff", message("x", 1));
            FAIL() << "published";
        } catch (arvolt::Mqtt2PublishErrorException const& e) {
            EXPECT_NE(std::string(e.what()).find("Publish failed for 'bad\xff'. Reason: '"),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("invalid UTF-8 string"), std::string::npos) << e.what();
        }
    }
    // The fifth failure reached the tolerance, which sets the count back to 0.
    EXPECT_EQ(rig.task->statistics()->failures(), 0u);
    ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
    // The first new sample has to be a disconnect with code 0, which marks it as made by the task
    // itself and not as a lost link. The last one has to be connected again, so at least two new
    // samples are needed.
    ASSERT_TRUE(rig.fixture.statuses.waitFor([&](std::vector<Status> const& all) {
        return all.size() >= before + 2 && all[before] == Status(false, 0, "") &&
               all.back() == Status(true, 0, "");
    }));
}

TEST_F(Mqtt2ConnectTaskTest, PublishRefusedWhileDisconnectedCountsNothing)
{
    // The connection is not enabled here, so publish is refused before the client is involved. The
    // text therefore lacks the "Publish failed for" frame.
    Rig rig("tcp://127.0.0.1:" + std::to_string(brokertest::freePort()), 1);
    try {
        rig.task->publish("t", message("x", 0));
        FAIL() << "published";
    } catch (arvolt::Mqtt2PublishErrorException const& e) {
        EXPECT_STREQ(e.what(), "Connection with the broker interrupted");
    }
    EXPECT_EQ(rig.task->statistics()->failures(), 0u);
    // Disabling a disabled task writes nothing.
    std::size_t const written = rig.fixture.statuses.values().size();
    rig.task->enableConnection(false);
    EXPECT_EQ(rig.fixture.statuses.values().size(), written);
}

TEST_F(Mqtt2ConnectTaskTest, AFailedSubscriptionStaysPendingAndTheOthersGoOn)
{
    brokertest::TestBroker broker;
    arvolt::testsupport::ScopedCapture log(Poco::Logger::get("BrokerLinkTest"));
    Rig rig(broker.uri());
    std::string const t = uniqueId("batch");
    // All three requests are queued before the connection is enabled, so the refused one sits
    // between two good ones when the task works through them.
    rig.task->subscribe(t + "/a", 1);
    rig.task->subscribe(t + "/b", 5); // refused by the client library
    rig.task->subscribe(t + "/c", 0);
    rig.task->enableConnection(true);
    ASSERT_TRUE(waitUntil([&] { return rig.client->subscribedTopics().size() == 2; }));
    // The client lists the topics in the order a, c: the failure of b neither stopped c nor
    // removed a.
    auto const topics = rig.client->subscribedTopics();
    EXPECT_EQ(topics[0].topic, t + "/a");
    EXPECT_EQ(topics[1].topic, t + "/c");
    {
        Poco::Mutex::ScopedLock lock(rig.task->pending().subscribeMutex);
        EXPECT_EQ(rig.task->pending().subscriptions.size(), 1u);
        EXPECT_EQ(rig.task->pending().subscriptions.count(t + "/b"), 1u);
    }
    // The failed subscription becomes the latest status although the connection stands. The test
    // for an empty list must come first, because back() needs an element.
    ASSERT_TRUE(rig.fixture.statuses.waitFor(
        [](std::vector<Status> const& all) { return !all.empty() && std::get<1>(all.back()) == -120; }));
    EXPECT_TRUE(
        log.channel().contains("SubscriptionsExecutor 'subscribe' failed for: (" + t + "/b). Reason: "));
    EXPECT_FALSE(log.channel().contains("failed for: (" + t + "/c)"));

    // Cancelling the refused one empties the queue; an unsubscription is carried out.
    rig.task->unsubscribe(t + "/b");
    rig.task->unsubscribe(t + "/a");
    ASSERT_TRUE(waitUntil([&] { return rig.client->subscribedTopics().size() == 1; }));
}

TEST_F(Mqtt2ConnectTaskTest, AWrongPasswordIsReportedWithoutIt)
{
    brokertest::TestBroker::Options options;
    options.user = "agent";
    options.password = "right";
    brokertest::TestBroker broker(options);
    arvolt::testsupport::ScopedCapture log(Poco::Logger::get("BrokerLinkTest"));
    Rig rig(broker.uri(), 5, [](arvolt::mqtt2::ConnectOptions& o) {
        o.Username = "agent";
        // An unusual text, so finding it in a status or log line can only mean that the password
        // was passed on.
        o.Password = "not-this-secret";
    });
    rig.task->enableConnection(true);
    // Either of the two codes is accepted for the refusal.
    ASSERT_TRUE(rig.fixture.statuses.waitFor([](std::vector<Status> const& all) {
        return !all.empty() && (std::get<1>(all.back()) == -115 || std::get<1>(all.back()) == -116);
    }));
    for (auto const& status : rig.fixture.statuses.values()) {
        EXPECT_EQ(std::get<2>(status).find("not-this-secret"), std::string::npos);
    }
    EXPECT_FALSE(log.channel().contains("not-this-secret"));
}

TEST_F(Mqtt2ConnectTaskTest, AQoS1PublishThroughAPausedLinkFailsAfterItsWaitCount)
{
    brokertest::TestBroker broker;
    // Port 0 lets the system choose a free one, so the rig asks the forwarder for its port.
    arvolt::testHelper::TcpProxyForwarder forwarder(0, Poco::Net::SocketAddress("127.0.0.1", broker.port()));
    Poco::Thread thread;
    thread.start(forwarder);
    forwarder.start();
    {
        Rig rig("tcp://127.0.0.1:" + std::to_string(forwarder.port()), 5,
                [](arvolt::mqtt2::ConnectOptions& o) {
                    o.KeepAliveInterval = 10;
                    o.RetryInterval = 3;
                });
        EXPECT_EQ(rig.client->publishWaitCount(), 11);
        rig.task->enableConnection(true);
        ASSERT_TRUE(rig.fixture.waitForStatus(true, 0));
        // QoS 1 needs an acknowledgement from the broker, which cannot come through the paused
        // forwarder. The client still counts as connected, so publish is attempted and fails after
        // waiting.
        forwarder.pause();
        try {
            rig.task->publish("stalled", message("lost", 1));
            FAIL() << "published";
        } catch (arvolt::Mqtt2PublishErrorException const& e) {
            EXPECT_STREQ(e.what(),
                         "Publish failed for 'stalled'. Reason: 'I/O error: Failed to publish message on "
                         "topic \"stalled\": failure'");
        }
        // The attempt reached the client, so it counts, unlike a publish refused for lack of a
        // connection. With a tolerance of 5 it does not yet force a reconnect.
        EXPECT_EQ(rig.task->statistics()->failures(), 1u);
        // Opens the link again before the rig shuts its task down, so that the disconnect can
        // reach the broker.
        forwarder.resume();
    }
    // The forwarder has to be told to stop before the join, which waits for its thread to end.
    forwarder.shutdown();
    thread.join();
}
