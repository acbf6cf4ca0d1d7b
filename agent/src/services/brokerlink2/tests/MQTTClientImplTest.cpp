#include "MQTTClientImpl.h"
#include "ClientPeer.h"
#include "Fixtures.h"
#include "Waiting.h"

#include <arvolt/mockyard/TcpProxyForwarder.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using arvolt::mqtt2::ConnectOptions;
using arvolt::mqtt2::MQTTClientImpl;
using brokertest::MessageSink;
using brokertest::TestBroker;
using mqtt2test::message;
using mqtt2test::quickOptions;
using mqtt2test::uniqueId;

namespace {

Poco::Logger& testLogger()
{
    return Poco::Logger::get("BrokerLink2ClientTest");
}

// A client with its received messages.
struct Peer : brokertest::ClientPeer<MQTTClientImpl>
{
    explicit Peer(std::string const& uri) : Peer(quickOptions(uri)) {}
    explicit Peer(ConnectOptions const& options)
        : ClientPeer(std::make_unique<MQTTClientImpl>(uniqueId("peer"), options, &testLogger()))
    {
    }
};

using Mqtt2ClientTest = brokertest::BrokerSuite;

} // namespace

TEST(Mqtt2ClientPure, ErrorTableAndWaitCount)
{
    MQTTClientImpl client("table", quickOptions("tcp://127.0.0.1:1"), &testLogger());
    struct Row
    {
        int rc;
        int code;
        char const* text;
    };
    for (auto const& r :
         {Row{0, 0, "success"}, Row{-1, -128, "failure"}, Row{-3, -126, "client disconnected"},
          Row{-9, -120, "invalid QoS value"}, Row{4, -116, "connection refused - bad username or password"},
          Row{5, -115, "connection refused - not authorized"}, Row{-10, -128, "unknown error"},
          Row{666, -128, "unknown error"}}) {
        EXPECT_EQ(client.lookupError(r.rc).text, r.text) << r.rc;
        EXPECT_EQ(static_cast<int>(client.lookupError(r.rc).code), r.code) << r.rc;
    }
    EXPECT_EQ(&client.lookupError(-10), &client.lookupError(12345));

    // The wait count and the connect plan are the shared client's, tested with the first connector.
    ConnectOptions o;
    o.KeepAliveInterval = 60;
    o.RetryInterval = 20;
    EXPECT_EQ(MQTTClientImpl::publishWaitCountFor(o), 61);

    EXPECT_THROW(client.connectAsync(), Poco::SystemException);
    EXPECT_THROW(client.statistics(), Poco::SystemException);
    EXPECT_THROW(client.unsubscribeMany({"a"}), Poco::SystemException);
}

TEST(Mqtt2ClientConnect, ARefusedPortFailsAfterOneAttemptWithRetriesZero)
{
    arvolt::testsupport::ScopedCapture log(testLogger());
    ConnectOptions o = quickOptions("tcp://user:secret@127.0.0.1:" + std::to_string(brokertest::freePort()));
    o.ConnectRetries = 0;
    o.InitialConnectTimeout = 2;
    MQTTClientImpl client("refused", o, &testLogger());
    try {
        client.connect();
        FAIL() << "connected";
    } catch (Poco::IOException const& e) {
        EXPECT_EQ(e.message().rfind("Cannot connect to MQTT server \"tcp://127.0.0.1:", 0), 0u)
            << e.message();
        EXPECT_EQ(e.code(), -128);
    }
    EXPECT_FALSE(log.channel().contains("will retry"));
    EXPECT_FALSE(log.channel().contains("secret"));
}

TEST(Mqtt2ClientConnect, AWrongPasswordGivesTheBrokersRefusalAndStaysSecret)
{
    TestBroker::Options brokerOptions;
    brokerOptions.user = "agent";
    brokerOptions.password = "right";
    TestBroker broker(brokerOptions);
    arvolt::testsupport::ScopedCapture log(testLogger());
    ConnectOptions o = quickOptions(broker.uri());
    o.Username = "agent";
    o.Password = "wrong-secret";
    MQTTClientImpl refused(uniqueId("wrong"), o, &testLogger());
    try {
        refused.connect();
        FAIL() << "connected";
    } catch (Poco::IOException const& e) {
        EXPECT_TRUE(e.code() == -115 || e.code() == -116) << e.displayText();
        EXPECT_NE(e.displayText().find("connection refused - "), std::string::npos) << e.displayText();
        EXPECT_EQ(e.displayText().find("wrong-secret"), std::string::npos);
    }
    EXPECT_FALSE(log.channel().contains("wrong-secret"));
    o.Password = "right";
    MQTTClientImpl accepted(uniqueId("right"), o, &testLogger());
    EXPECT_NO_THROW(accepted.connect());
    accepted.disconnect(1000);
}

TEST(Mqtt2ClientTls, AWrongCaOrHostNameFailsWithTheCheckOn)
{
    TestBroker::Options brokerOptions;
    brokerOptions.tls = true;
    TestBroker broker(brokerOptions);
    TestBroker otherCa(brokerOptions);

    struct Case
    {
        char const* name;
        std::uint16_t port;
        std::string ca;
        bool check;
        bool connects;
    };
    Case const cases[] = {
        {"own name, checked", broker.tlsPort(), broker.caFile(), true, true},
        {"other host name, checked", broker.otherNameTlsPort(), broker.caFile(), true, false},
        {"wrong CA, checked", broker.tlsPort(), otherCa.caFile(), true, false},
        {"other host name, not checked", broker.otherNameTlsPort(), broker.caFile(), false, true},
    };
    for (auto const& c : cases) {
        arvolt::testsupport::ScopedCapture log(testLogger());
        ConnectOptions o = quickOptions("ssl://localhost:" + std::to_string(c.port));
        o.SSLTrustStore = c.ca;
        o.SSLEnableServerCertAuth = c.check;
        MQTTClientImpl client(uniqueId("tls"), o, &testLogger());
        if (c.connects) {
            EXPECT_NO_THROW(client.connect()) << c.name;
            client.disconnect(1000);
        } else {
            EXPECT_THROW(client.connect(), Poco::IOException) << c.name;
        }
        EXPECT_EQ(log.channel().contains("does not check the broker's certificate"), !c.check) << c.name;
    }
}

TEST_F(Mqtt2ClientTest, MQTTVersionFiveFailsEveryConnect)
{
    ConnectOptions o = quickOptions(broker->uri());
    o.MQTTVersion = 5;
    MQTTClientImpl client(uniqueId("v5"), o, &testLogger());
    try {
        client.connect();
        FAIL() << "connected";
    } catch (Poco::IOException const& e) {
        EXPECT_EQ(e.code(), -128) << e.displayText();
    }
    o.MQTTVersion = 4;
    MQTTClientImpl v311(uniqueId("v311"), o, &testLogger());
    EXPECT_NO_THROW(v311.connect());
    v311.disconnect(1000);
}

TEST_F(Mqtt2ClientTest, PublishesAtQoS0And1WithZeroBytesKept)
{
    Peer receiver(broker->uri());
    Peer sender(broker->uri());
    receiver.client->connect();
    sender.client->connect();
    std::string const topic = uniqueId("qos");
    receiver.client->subscribe(topic, 1);
    sender.client->publishMessage(topic, message(std::string("a\0b", 3), 1));
    sender.client->publishMessage(topic, message("at-0", 0));
    IoT::MQTT::Message binary = message("", 1);
    binary.binaryPayload = {'b', 'i', 'n'};
    sender.client->publishMessage(topic, binary);
    sender.client->publishMessage(topic, message("", 1));
    ASSERT_TRUE(receiver.sink.waitForCount(4));
    auto const got = receiver.sink.values();
    EXPECT_EQ(got[0].message.payload, std::string("a\0b", 3));
    EXPECT_EQ(got[0].message.qos, 1);
    EXPECT_EQ(got[1].message.payload, "at-0");
    EXPECT_EQ(got[2].message.payload, "bin");
    EXPECT_EQ(got[3].message.payload, "");
}

TEST_F(Mqtt2ClientTest, SubscriptionsWhileDisconnectedAndRenewedAfterAReconnect)
{
    Peer receiver(broker->uri());
    try {
        receiver.client->subscribe("never", 0);
        FAIL() << "subscribed";
    } catch (Poco::IOException const& e) {
        EXPECT_EQ(e.code(), -126);
        EXPECT_NE(e.displayText().find("client disconnected"), std::string::npos);
    }
    EXPECT_TRUE(receiver.client->subscribedTopics().empty());

    receiver.client->connect();
    std::string const topic = uniqueId("renew");
    receiver.client->subscribe(topic + "/b", 1);
    receiver.client->subscribe(topic + "/a", 0);
    receiver.client->subscribe(topic + "/gone", 0);
    receiver.client->disconnect(1000);
    receiver.client->disconnect(1000);
    receiver.client->unsubscribe(topic + "/gone");
    auto const topics = receiver.client->subscribedTopics();
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].topic, topic + "/a");

    EXPECT_FALSE(receiver.client->connect().sessionPresent);
    Peer sender(broker->uri());
    sender.client->connect();
    sender.client->publishMessage(topic + "/gone", message("no", 1));
    sender.client->publishMessage(topic + "/b", message("renewed", 1));
    ASSERT_TRUE(receiver.sink.waitForCount(1));
    EXPECT_EQ(receiver.sink.values()[0].message.payload, "renewed");
}

// The callbacks are the shared client's: this stands for both connectors.
TEST_F(Mqtt2ClientTest, AThrowingDelegateIsLoggedAndTheMessageCountsAsHandled)
{
    arvolt::testsupport::ScopedCapture log(testLogger());
    Peer receiver(broker->uri());
    Peer sender(broker->uri());
    struct Thrower
    {
        void onMessage(void const*, IoT::MQTT::MessageArrivedEvent const& event)
        {
            if (event.message.payload == "first") {
                throw Poco::RuntimeException("cannot take it");
            }
        }
    } thrower;
    receiver.client->messageArrived += Poco::delegate(&thrower, &Thrower::onMessage);
    receiver.client->connect();
    sender.client->connect();
    std::string const topic = uniqueId("thrower");
    receiver.client->subscribe(topic, 1);
    sender.client->publishMessage(topic, message("first", 1));
    sender.client->publishMessage(topic, message("second", 1));
    ASSERT_TRUE(receiver.sink.waitFor(
        [](auto const& values) { return !values.empty() && values.back().message.payload == "second"; }));
    EXPECT_EQ(receiver.sink.values().size(), 2u);
    EXPECT_TRUE(log.channel().contains(
        "messageArrived event delegate leaked exception: Runtime exception: cannot take it"));
    receiver.client->messageArrived -= Poco::delegate(&thrower, &Thrower::onMessage);
}

TEST_F(Mqtt2ClientTest, AWaitingPublishHoldsTheClientMutexOnlyForItsCall)
{
    arvolt::testHelper::TcpProxyForwarder forwarder(0, Poco::Net::SocketAddress("127.0.0.1", broker->port()));
    Poco::Thread thread;
    thread.start(forwarder);
    forwarder.start();
    ConnectOptions o = quickOptions("tcp://127.0.0.1:" + std::to_string(forwarder.port()));
    o.KeepAliveInterval = 10;
    o.RetryInterval = 3;
    MQTTClientImpl client(uniqueId("stalled"), o, &testLogger());
    client.connect();
    client.subscribe("stalled/kept", 0);
    forwarder.pause();
    struct Waits
    {
        std::atomic<int> started{0};
        void onWait(void const*, bool const& waiting)
        {
            if (waiting) {
                ++started;
            }
        }
    } waits;
    client.completionWait += Poco::delegate(&waits, &Waits::onWait);
    std::atomic<bool> done{false};
    std::string failure;
    int code = 0;
    std::thread waiting([&] {
        try {
            client.publishMessage("stalled/topic", message("lost", 1));
        } catch (Poco::IOException const& e) {
            failure = e.displayText();
            code = e.code();
        }
        done = true;
    });
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&] { return waits.started.load() == 1; }));
    // Calls under the client mutex go through while the publish waits for its completion.
    EXPECT_EQ(client.subscribedTopics().size(), 1u);
    EXPECT_FALSE(client.connectionInfo().serverURI.empty());
    EXPECT_FALSE(done.load());
    waiting.join();
    EXPECT_EQ(failure, "I/O error: Failed to publish message on topic \"stalled/topic\": failure");
    EXPECT_EQ(code, -128);
    client.completionWait -= Poco::delegate(&waits, &Waits::onWait);
    forwarder.shutdown();
    thread.join();
}
