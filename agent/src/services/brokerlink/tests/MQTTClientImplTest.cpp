#include "MQTTClientImpl.h"
#include "ClientPeer.h"
#include "ConnectBudget.h"
#include "RedactedUri.h"
#include "TestBroker.h"
#include "Waiting.h"

#include <arvolt/mockyard/TcpProxyForwarder.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Process.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using arvolt::ConnectOptions;
using arvolt::MQTTClientImpl;
using brokertest::MessageSink;
using brokertest::TestBroker;
using brokertest::uniqueId;

namespace {

IoT::MQTT::Message message(std::string const& payload, int qos)
{
    IoT::MQTT::Message m;
    m.payload = payload;
    m.qos = qos;
    return m;
}

ConnectOptions quickOptions()
{
    ConnectOptions options;
    options.ConnectTimeout = 5;
    options.KeepAliveInterval = 5;
    options.RetryInterval = 5;
    return options;
}

// A client with its received messages.
struct Peer : brokertest::ClientPeer<MQTTClientImpl>
{
    explicit Peer(std::string const& uri, ConnectOptions const& options = quickOptions())
        : ClientPeer(std::make_unique<MQTTClientImpl>(uri, uniqueId("peer"), options))
    {
    }
};

using MQTTClientImplTest = brokertest::BrokerSuite;

} // namespace

TEST(MQTTClientErrors, TranslationTableGivesTextAndServiceCode)
{
    MQTTClientImpl client("tcp://127.0.0.1:1", uniqueId("table"), ConnectOptions());
    struct Case
    {
        int rc;
        int code;
        char const* text;
    };
    Case const cases[] = {
        {0, 0, "success"},
        {-1, -1, "failure"},
        {-2, 1, "persistence error"},
        {-3, 2, "client disconnected"},
        {-4, 3, "maximum number of in-flight messages exceeded"},
        {-5, 4, "invalid UTF-8 string"},
        {-6, 5, "NULL parameter"},
        {-7, 6, "topic name truncated"},
        {-8, 7, "bad structure"},
        {-9, 8, "invalid QoS value"},
        {1, 9, "connection refused - unacceptable protocol version"},
        {2, 10, "connection refused - identifier rejected"},
        {3, 11, "connection refused - server unavailable"},
        {4, 12, "connection refused - bad username or password"},
        {5, 14, "connection refused - not authorized"},
        {-14, -1, "unknown error"},
        {6, -1, "unknown error"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(client.errorMessage(c.rc), c.text) << c.rc;
        EXPECT_EQ(static_cast<int>(client.serviceErrorCode(c.rc)), c.code) << c.rc;
    }
}

TEST(MQTTClientErrors, PublishWaitCountFollowsTheLongerInterval)
{
    struct Case
    {
        int keepAlive;
        int retry;
        int count;
    };
    for (auto const& c : {Case{5, 9, 11}, Case{10, 10, 11}, Case{60, 20, 61}, Case{10, 30, 31},
                          Case{0, 0, 11}, Case{10, 3, 11}, Case{30, 40, 41}}) {
        ConnectOptions options;
        options.KeepAliveInterval = c.keepAlive;
        options.RetryInterval = c.retry;
        EXPECT_EQ(MQTTClientImpl::publishWaitCountFor(options), c.count) << c.keepAlive << "/" << c.retry;
    }
}

TEST(MQTTClientErrors, UnimplementedOperationsSaySo)
{
    MQTTClientImpl client("tcp://127.0.0.1:1", uniqueId("unimpl"), ConnectOptions());
    EXPECT_THROW(client.connectAsync(), Poco::SystemException);
    EXPECT_THROW(client.statistics(), Poco::SystemException);
    EXPECT_THROW(client.unsubscribeMany({"a"}), Poco::SystemException);
    try {
        client.connectAsync();
    } catch (Poco::SystemException const& e) {
        EXPECT_EQ(e.message(), "Method not implemented");
    }
}

TEST(MQTTClientErrors, AnInvalidServerURIFailsCreation)
{
    try {
        MQTTClientImpl client("nonsense://host", uniqueId("bad"), ConnectOptions());
        FAIL() << "created";
    } catch (Poco::SystemException const& e) {
        EXPECT_EQ(e.message().rfind("Cannot create MQTT client: ", 0), 0u) << e.message();
        EXPECT_NE(e.code(), 0);
    }
}

// The plan both connectors connect by.
TEST(ConnectBudget, PlansAttemptTimeoutsWithinTheBudget)
{
    constexpr Poco::Int64 second = 1000000;
    struct Case
    {
        char const* name;
        int connectTimeout, retries, initial;
        bool backoff;
        std::vector<Poco::Int64> spent; // per failed attempt
        std::vector<int> timeouts;      // of every attempt made
        bool lastRetries;               // whether the last failure is followed by another attempt
    };
    Case const cases[] = {
        {"defaults: one attempt", 30, 1, 0, false, {0}, {30}, false},
        {"backoff doubles, last takes the rest", 30, 3, 5, true, {0, 0, 0, 0}, {5, 10, 20, 30}, false},
        {"no backoff keeps the initial", 30, 3, 5, false, {0, 0, 0}, {5, 5, 5, 30}, true},
        {"less than half a second left", 30, 3, 5, true, {29 * second + second / 2 + 1}, {5}, false},
        {"rest rounded half up", 10, 2, 3, false, {3 * second, second / 2}, {3, 3, 7}, true},
        {"negative retries make one attempt", 30, -2, 5, false, {0}, {30}, false},
        {"each attempt using its whole time-out",
         30,
         3,
         5,
         true,
         {5 * second, 10 * second, 15 * second},
         {5, 10, 15},
         false},
    };
    for (auto const& c : cases) {
        ConnectOptions options;
        options.ConnectTimeout = c.connectTimeout;
        options.ConnectRetries = c.retries;
        options.InitialConnectTimeout = c.initial;
        options.RetryConnectWithExponentialBackoff = c.backoff;
        arvolt::ConnectBudget budget(options);
        std::vector<int> timeouts{budget.attemptTimeout()};
        bool retries = false;
        for (std::size_t i = 0; i < c.spent.size(); ++i) {
            retries = budget.retryAfterFailure(c.spent[i]);
            if (!retries) {
                break;
            }
            EXPECT_EQ(budget.failedAttempt(), static_cast<int>(i) + 1) << c.name;
            timeouts.push_back(budget.attemptTimeout());
        }
        EXPECT_EQ(timeouts, c.timeouts) << c.name;
        EXPECT_EQ(retries, c.lastRetries) << c.name;
    }
}

TEST(RedactedUri, DropsUserInformation)
{
    struct Case
    {
        char const* in;
        char const* out;
    };
    // An '@' after the host cannot be told from one in the password: the more is left out.
    for (auto const& c :
         {Case{"ssl://user:secret@host:8883", "ssl://host:8883"}, Case{"tcp://host:1883", "tcp://host:1883"},
          Case{"u:p@host:1", "host:1"}, Case{"tcp://a@b@host:1/x@y", "tcp://y"}, Case{"", ""},
          Case{"tcp://", "tcp://"}, Case{"tcp://alice:se/cret@host:1883", "tcp://host:1883"},
          Case{"tcp://alice:se?cret@host:1883", "tcp://host:1883"},
          Case{"tcp://alice:se#cret@host:1883", "tcp://host:1883"},
          Case{"tcp://alice:se@cret@host:1883", "tcp://host:1883"},
          Case{"ws://alice:a/b?c#d@e@host:80/mqtt", "ws://host:80/mqtt"}}) {
        EXPECT_EQ(arvolt::withoutUserInfo(c.in), c.out) << c.in;
    }
}

TEST(MQTTClientConnect, UnreachableBrokerFailsAfterOneAttemptWithoutLeakingCredentials)
{
    std::uint16_t const port = brokertest::freePort();
    brokertest::CapturedLogger log("Arvolt_unreachable");
    ConnectOptions options;
    options.ConnectTimeout = 2;
    MQTTClientImpl client("tcp://user:secret@127.0.0.1:" + std::to_string(port), "unreachable", options);
    try {
        client.connect();
        FAIL() << "connected";
    } catch (Poco::IOException const& e) {
        EXPECT_EQ(e.message().rfind("Cannot connect to MQTT server \"tcp://127.0.0.1:", 0), 0u)
            << e.message();
        EXPECT_EQ(e.message().find("secret"), std::string::npos);
        EXPECT_EQ(e.code(), static_cast<int>(client.serviceErrorCode(-1)));
    }
    EXPECT_FALSE(log.capture->contains("will retry"));
    EXPECT_FALSE(log.capture->contains("secret"));
    EXPECT_TRUE(log.capture->contains("Connecting MQTT client \"unreachable\" to server \"tcp://127.0.0.1:"));
    EXPECT_FALSE(client.connected());
}

TEST(MQTTClientConnect, RetriesAreLoggedAsAttempts)
{
    std::uint16_t const port = brokertest::freePort();
    brokertest::CapturedLogger log("Arvolt_retrying");
    ConnectOptions options;
    options.ConnectTimeout = 3;
    options.ConnectRetries = 2;
    options.InitialConnectTimeout = 1;
    MQTTClientImpl client("tcp://127.0.0.1:" + std::to_string(port), "retrying", options);
    EXPECT_THROW(client.connect(), Poco::IOException);
    EXPECT_TRUE(log.capture->contains("Failed to connect at attempt 1: failure (-1) - will retry."));
    EXPECT_TRUE(log.capture->contains("Failed to connect at attempt 2: failure (-1) - will retry."));
}

TEST_F(MQTTClientImplTest, PublishesAndReceivesAtQoS0And1)
{
    Peer receiver(broker->uri());
    Peer sender(broker->uri());
    auto const info = receiver.client->connect();
    EXPECT_FALSE(info.sessionPresent);
    EXPECT_TRUE(receiver.client->connected());
    sender.client->connect();
    std::string const topic = uniqueId("qos");
    receiver.client->subscribe(topic, 1);
    ASSERT_EQ(receiver.client->subscribedTopics().size(), 1u);

    EXPECT_GT(sender.client->publishMessage(topic, message("at-1", 1)), 0);
    sender.client->publishMessage(topic, message("at-0", 0));
    sender.client->publish(topic, "plain", 0);
    ASSERT_TRUE(receiver.sink.waitForCount(3));
    auto const received = receiver.sink.values();
    EXPECT_EQ(received[0].topic, topic);
    EXPECT_EQ(received[0].message.payload, "at-1");
    EXPECT_EQ(received[0].message.qos, 1);
    EXPECT_EQ(received[1].message.payload, "at-0");
    EXPECT_EQ(received[1].message.qos, 0);
    EXPECT_EQ(received[2].message.payload, "plain");
    EXPECT_TRUE(received[0].message.binaryPayload.empty());
}

TEST_F(MQTTClientImplTest, PublishesTheBinaryPayloadOnlyWhenTheTextIsEmpty)
{
    Peer receiver(broker->uri());
    Peer sender(broker->uri());
    receiver.client->connect();
    sender.client->connect();
    std::string const topic = uniqueId("binary");
    receiver.client->subscribe(topic, 1);

    struct Case
    {
        std::string text;
        std::string binary;
        std::string sent;
    };
    Case const cases[] = {{"", "bin\0ary", "bin\0ary"}, {"text", "binary", "text"}, {"", "", ""}};
    for (auto const& c : cases) {
        IoT::MQTT::Message m = message(c.text, 1);
        m.binaryPayload.assign(c.binary.begin(), c.binary.end());
        sender.client->publishMessage(topic, m);
    }
    ASSERT_TRUE(receiver.sink.waitForCount(3));
    auto const received = receiver.sink.values();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i].message.payload, cases[i].sent) << i;
    }
}

TEST_F(MQTTClientImplTest, ConnectWhileConnectedKeepsTheConnectionAndDisconnectFiresOnce)
{
    Peer peer(broker->uri());
    std::atomic<int> established{0};
    std::atomic<int> closed{0};
    struct Counter
    {
        std::atomic<int>& established;
        std::atomic<int>& closed;
        void onEstablished(void const*, IoT::MQTT::ConnectionEstablishedEvent const&) { ++established; }
        void onClosed(void const*) { ++closed; }
    } counter{established, closed};
    peer.client->connectionEstablished += Poco::delegate(&counter, &Counter::onEstablished);
    peer.client->connectionClosed += Poco::delegate(&counter, &Counter::onClosed);

    auto const first = peer.client->connect();
    auto const second = peer.client->connect();
    EXPECT_EQ(first.serverURI, second.serverURI);
    EXPECT_EQ(established.load(), 1);
    peer.client->disconnect(1000);
    peer.client->disconnect(1000);
    EXPECT_EQ(closed.load(), 1);
    EXPECT_TRUE(peer.client->connectionInfo().serverURI.empty());

    // Unsubscribing while disconnected only forgets the topic.
    peer.client->connect();
    peer.client->subscribe("a/b", 0);
    peer.client->disconnect(1000);
    EXPECT_NO_THROW(peer.client->unsubscribe("a/b"));
    EXPECT_TRUE(peer.client->subscribedTopics().empty());

    peer.client->connectionEstablished -= Poco::delegate(&counter, &Counter::onEstablished);
    peer.client->connectionClosed -= Poco::delegate(&counter, &Counter::onClosed);
}

TEST_F(MQTTClientImplTest, ReconnectWithoutSessionRenewsSubscriptions)
{
    Peer receiver(broker->uri());
    Peer sender(broker->uri());
    receiver.client->connect();
    sender.client->connect();
    std::string const topic = uniqueId("renew");
    receiver.client->subscribeMany({{topic + "/a", 0}, {topic + "/b", 1}});
    receiver.client->disconnect(1000);
    EXPECT_EQ(receiver.client->subscribedTopics().size(), 2u);
    EXPECT_FALSE(receiver.client->connect().sessionPresent);

    sender.client->publishMessage(topic + "/b", message("after", 1));
    ASSERT_TRUE(receiver.sink.waitForCount(1));
    EXPECT_EQ(receiver.sink.values()[0].message.payload, "after");
}

TEST_F(MQTTClientImplTest, AnInvalidTopicFailsThePublishAtOnce)
{
    Peer sender(broker->uri());
    sender.client->connect();
    try {
        sender.client->publishMessage("bad\xff", message("x", 1));
        FAIL() << "published";
    } catch (Poco::IOException const& e) {
        EXPECT_EQ(e.code(), 4);
        EXPECT_NE(e.message().find("Failed to complete the message publishing on topic \"bad"),
                  std::string::npos);
        EXPECT_NE(e.message().find("invalid UTF-8 string"), std::string::npos);
    }
}

TEST_F(MQTTClientImplTest, ManyQoS1PublishesCompleteWithoutPolling)
{
    Peer sender(broker->uri());
    sender.client->connect();
    std::string const topic = uniqueId("many");
    for (int i = 0; i < 200; ++i) {
        EXPECT_NO_THROW(sender.client->publishMessage(topic, message(std::to_string(i), 1)));
    }
}

TEST(MQTTClientThroughForwarder, PausedBeforeTheBrokerAnswersTheConnectTimesOut)
{
    TestBroker broker;
    arvolt::testHelper::TcpProxyForwarder forwarder(0, Poco::Net::SocketAddress("127.0.0.1", broker.port()));
    Poco::Thread thread;
    thread.start(forwarder);
    forwarder.start();
    forwarder.pause();
    ConnectOptions options;
    options.ConnectTimeout = 1;
    MQTTClientImpl client("tcp://127.0.0.1:" + std::to_string(forwarder.port()), uniqueId("paused"), options);
    EXPECT_THROW(client.connect(), Poco::IOException);
    EXPECT_FALSE(client.connected());
    forwarder.shutdown();
    thread.join();
}

TEST(MQTTClientThroughForwarder, PausedAfterConnectingAQoS1PublishFails)
{
    TestBroker broker;
    arvolt::testHelper::TcpProxyForwarder forwarder(0, Poco::Net::SocketAddress("127.0.0.1", broker.port()));
    Poco::Thread thread;
    thread.start(forwarder);
    forwarder.start();
    ConnectOptions options = quickOptions();
    options.KeepAliveInterval = 2;
    options.RetryInterval = 2;
    MQTTClientImpl client("tcp://127.0.0.1:" + std::to_string(forwarder.port()), uniqueId("stalled"),
                          options);
    client.connect();
    forwarder.pause();
    try {
        client.publishMessage("stalled/topic", message("lost", 1));
        FAIL() << "published";
    } catch (Poco::IOException const& e) {
        EXPECT_EQ(
            e.message().rfind("Failed to complete the message publishing on topic \"stalled/topic\"", 0), 0u)
            << e.message();
    }
    forwarder.shutdown();
    thread.join();
}

TEST(MQTTClientAuthentication, AWrongPasswordIsRefusedWithTheTableCode)
{
    TestBroker::Options brokerOptions;
    brokerOptions.user = "agent";
    brokerOptions.password = "right";
    TestBroker broker(brokerOptions);

    ConnectOptions options = quickOptions();
    options.Username = "agent";
    options.Password = "wrong";
    MQTTClientImpl refused(broker.uri(), uniqueId("wrong"), options);
    try {
        refused.connect();
        FAIL() << "connected";
    } catch (Poco::IOException const& e) {
        EXPECT_NE(e.message().find("connection refused - "), std::string::npos) << e.message();
        EXPECT_EQ(e.code(), 14) << e.message();
        EXPECT_EQ(e.message().find("wrong"), std::string::npos);
    }

    options.Password = "right";
    MQTTClientImpl accepted(broker.uri(), uniqueId("right"), options);
    EXPECT_NO_THROW(accepted.connect());
    accepted.disconnect(1000);
}

TEST(MQTTClientTls, TheBrokerCertificateIsCheckedUnlessSwitchedOff)
{
    TestBroker::Options brokerOptions;
    brokerOptions.tls = true;
    TestBroker broker(brokerOptions);

    struct Case
    {
        char const* name;
        std::uint16_t port;
        bool check;
        bool connects;
        bool warns;
    };
    Case const cases[] = {
        {"own name, checked", broker.tlsPort(), true, true, false},
        {"other name, checked", broker.otherNameTlsPort(), true, false, false},
        {"other name, not checked", broker.otherNameTlsPort(), false, true, true},
    };
    for (auto const& c : cases) {
        std::string const id = uniqueId("tls");
        brokertest::CapturedLogger log("Arvolt_" + id);
        ConnectOptions options = quickOptions();
        options.SSLTrustStore = broker.caFile();
        options.SSLEnableServerCertAuth = c.check;
        MQTTClientImpl client("ssl://localhost:" + std::to_string(c.port), id, options);
        if (c.connects) {
            EXPECT_NO_THROW(client.connect()) << c.name;
            client.disconnect(1000);
        } else {
            EXPECT_THROW(client.connect(), Poco::IOException) << c.name;
        }
        EXPECT_EQ(log.capture->contains("does not check the broker's certificate"), c.warns) << c.name;
    }
}
