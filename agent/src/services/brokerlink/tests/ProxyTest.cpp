/*
 * Tests that carry samples between streams and MQTT topics, both through a local broker and with
 * messages injected by hand. The broker tests build two independent agents: a sample pushed into
 * one agent's stream is serialized, published, delivered to the other agent and pushed into its
 * stream, where a delegate records it. Each of them waits for the receiver's subscription before
 * pushing. The wildcard tests keep the connection disabled, raise the client's message event
 * themselves and check whether a message leads to a stream request or lands in the bound stream.
 */
#include "Proxy.h"
#include "HandlerProxy.h"
#include "MQTTClientDecorator.h"
#include "MQTTClientImpl.h"
#include "Rig.h"
#include "SerializerRepository.h"
#include "TestBroker.h"

#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <utilh/vectorstream.h>

#include <Poco/Delegate.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <memory>

using arvolt::HandlerProxy;
using arvolt::HandlerProxyParams;
using arvolt::MQTTProxyParams;
using arvolt::Proxy;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;

namespace {

// Every sample pushed into one stream, with the pusher's identity.
struct SampleLog : brokertest::Recorder<std::pair<Sample, arvolt::CallerId>>
{
    // The pair holds its own Sample and CallerId objects, so a test can read them after the
    // callback and its arguments are gone.
    void onPush(arvolt::core::streamcore::SubscriptionArgs& args) { add({args.sample, args.callerId}); }
};

// One agent: its repositories, a connector's decorator and pipelines, and a stream "grp.a" of a
// type whose first entry is text.
struct Side
{
    brokertest::StatusFixture fixture;
    // Declared before the parser, whose initializer takes this logger; members are built in
    // declaration order. The unique name keeps the captured lines of two agents in one test apart.
    brokertest::CapturedLogger log{brokertest::uniqueId("ProxySide")};
    arvolt::ConfigurationParser parser{log.logger};
    std::shared_ptr<arvolt::MQTTClientImpl> client;
    std::unique_ptr<arvolt::MQTTClientDecorator> decorator;
    arvolt::SerializerRepository serializers;
    // Set in the constructor to the type created in fixture.types; nothing here deletes it.
    StreamType* note = nullptr;
    Poco::UUID id;

    // Builds the agent in dependency order: the parser is filled first, because the client takes
    // its address and options from it, and the decorator wraps the finished client. It does not
    // call init on the decorator; a test that needs it does so itself.
    explicit Side(std::string const& brokerAttributes)
    {
        brokertest::parseInto(parser, brokertest::serviceXml(brokerAttributes));
        // front() needs at least one server URI, so the parser has to yield one even for
        // attributes that give no address, as in the wildcard rig.
        client = std::make_shared<arvolt::MQTTClientImpl>(parser.getConnectOptions().serverURIs.front(),
                                                          brokertest::uniqueId("side"),
                                                          parser.getConnectOptions());
        decorator = std::make_unique<arvolt::MQTTClientDecorator>(client, log.logger, parser);
        note = fixture.types.Add("Note")->Add(arvolt::utils::Version(1, 0, 0));
        // The order of the entries matters: the two raw pipelines carry only the first one, so
        // "text" survives them and "value" does not.
        note->Add("text", arvolt::BaseType::String, 1).Add("value", arvolt::BaseType::Int32, 1);
        note->CreateOffsets();
        id = arvolt::getUUID(fixture.streams);
    }
    // The body runs before any member is destroyed, so the client, the parser and the logger still
    // exist while the decorator shuts down.
    ~Side() { decorator->shutdown(); }

    // The new stream is handed to the repository as a plain pointer and not deleted here. Callers
    // get a reference that they use for as long as the Side lives.
    arvolt::HistoryStream& addStream(std::string const& path)
    {
        auto* stream = new arvolt::HistoryStream(note, 10);
        fixture.streams.add(path, stream);
        return *stream;
    }

    Sample sample(std::string const& text, int value) const
    {
        Sample s(note);
        s.Set(s.EntryId("text"), text);
        s.Set(s.EntryId("value"), 0, value);
        return s;
    }

    // Looks for the topic by exact string comparison in the client's list of subscribed topics; a
    // wildcard in that list is not expanded.
    bool subscribedAtBroker(std::string const& topic) const
    {
        for (auto const& entry : client->subscribedTopics()) {
            if (entry.topic == topic) {
                return true;
            }
        }
        return false;
    }

    // Polls up to 2000 times with 10 ms between tries, so it gives up after about 20 seconds. A
    // failed ASSERT_TRUE returns from this helper only, and the calling test continues with the
    // failure recorded.
    void waitForSubscription(std::string const& topic) const
    {
        for (int i = 0; i < 2000 && !subscribedAtBroker(topic); ++i) {
            Poco::Thread::sleep(10);
        }
        ASSERT_TRUE(subscribedAtBroker(topic)) << topic;
    }
};

// Fills in only what the tests vary, plus QoS 1; the remaining fields keep the defaults of
// MQTTProxyParams.
MQTTProxyParams params(std::string const& stream, std::string const& topic, std::string const& pipeline,
                       bool writeOnly = false)
{
    MQTTProxyParams p;
    p.topicQos = 1;
    p.pipeline = pipeline;
    p.streamName = stream;
    p.topic = topic;
    p.writeOnly = writeOnly;
    return p;
}

class ProxyTest : public ::testing::Test
{
protected:
    // One broker serves the whole suite, started before its first test and deleted after its last.
    // Because it is shared, the tests take a unique topic each time, so that one does not receive
    // another's messages.
    static void SetUpTestSuite() { broker = new brokertest::TestBroker(); }
    static void TearDownTestSuite()
    {
        delete broker;
        broker = nullptr;
    }
    // The port is read from the running broker, so this can be called only after SetUpTestSuite.
    static std::string brokerAttributes()
    {
        return "BrokerAddress=\"tcp://127.0.0.1\" BrokerPort=\"" + std::to_string(broker->port()) + "\"";
    }
    static brokertest::TestBroker* broker;
};

brokertest::TestBroker* ProxyTest::broker = nullptr;

} // namespace

// Sends one sample from agent A to agent B through each of the four pipelines, with a fresh topic,
// stream pair and recorder per round.
TEST_F(ProxyTest, TwoAgentsExchangeSamplesInEveryForm)
{
    Side a(brokerAttributes());
    Side b(brokerAttributes());
    a.decorator->init(a.fixture.status);
    b.decorator->init(b.fixture.status);

    struct Case
    {
        char const* pipeline;
        // True when both entries of the sample survive the pipeline, false when only the first one
        // is carried.
        bool fullSample;
    };
    for (auto const& c :
         {Case{"Standard", true}, Case{"RawWithHeader", false}, Case{"Raw", false}, Case{"Json", true}}) {
        std::string const topic = brokertest::uniqueId(std::string("exchange/") + c.pipeline);
        auto& streamA = a.addStream(std::string("a.") + c.pipeline);
        auto& streamB = b.addStream(std::string("b.") + c.pipeline);
        SampleLog seenByB;
        arvolt::core::streamcore::StreamSubscription watch(arvolt::core::streamcore::Always(),
                                                           Poco::delegate(&seenByB, &SampleLog::onPush));
        streamB.subscribe(watch);
        // Declared after the recorder and the subscription, and inside the loop, so both proxies
        // are gone before the recorder is destroyed and before the next pipeline starts.
        Proxy proxyA(a.id, streamA, *a.decorator, params("a", topic, c.pipeline), a.serializers,
                     a.log.logger);
        Proxy proxyB(b.id, streamB, *b.decorator, params("b", topic, c.pipeline), b.serializers,
                     b.log.logger);
        // Without this wait the sample could be published before B's subscription exists and never
        // reach it. A only sends in this test, so its own subscription is not waited for.
        b.waitForSubscription(topic);

        // The default caller id is not that of the proxy, so the proxy takes the push for a local
        // change and publishes it.
        streamA.pushNew(a.sample("from a", 7), arvolt::CallerId());
        ASSERT_TRUE(seenByB.waitForCount(1)) << c.pipeline;
        Sample const got = seenByB.values()[0].first;
        EXPECT_EQ(got.GetString(got.EntryId("text")), "from a") << c.pipeline;
        // A sends 7. "Standard" and "Json" bring 7 back; the raw forms leave the entry at its
        // default, 0.
        EXPECT_EQ(got.GetInt32(got.EntryId("value"), 0), c.fullSample ? 7 : 0) << c.pipeline;
        streamB.unsubscribe(watch);
    }
}

// Each side pushes once, and the recorders count local pushes as well as received ones, so a loop
// or an echo would show up as a surplus sample.
TEST_F(ProxyTest, OwnChangesAndOwnEchoesAreNotSentBack)
{
    Side a(brokerAttributes());
    Side b(brokerAttributes());
    a.decorator->init(a.fixture.status);
    b.decorator->init(b.fixture.status);
    std::string const topic = brokertest::uniqueId("echo");
    auto& streamA = a.addStream("a.echo");
    auto& streamB = b.addStream("b.echo");
    SampleLog seenByA;
    SampleLog seenByB;
    arvolt::core::streamcore::StreamSubscription watchA(arvolt::core::streamcore::Always(),
                                                        Poco::delegate(&seenByA, &SampleLog::onPush));
    arvolt::core::streamcore::StreamSubscription watchB(arvolt::core::streamcore::Always(),
                                                        Poco::delegate(&seenByB, &SampleLog::onPush));
    streamA.subscribe(watchA);
    streamB.subscribe(watchB);
    Proxy proxyA(a.id, streamA, *a.decorator, params("a.echo", topic, "Standard"), a.serializers,
                 a.log.logger);
    Proxy proxyB(b.id, streamB, *b.decorator, params("b.echo", topic, "Standard"), b.serializers,
                 b.log.logger);
    // Samples travel both ways here, so both subscriptions must stand before the first push.
    a.waitForSubscription(topic);
    b.waitForSubscription(topic);

    streamA.pushNew(a.sample("one", 1), arvolt::CallerId());
    ASSERT_TRUE(seenByB.waitForCount(1));
    // B pushed what it received with its proxy's identity, so B does not publish it again; the
    // next message A sees is the one B's own pusher makes.
    streamB.pushNew(b.sample("two", 2), arvolt::CallerId());
    // A's two samples are its own "one" and B's "two". Had "one" come back, from the broker or
    // republished by B, it would have been recorded ahead of "two" and would sit at index 1.
    ASSERT_TRUE(seenByA.waitForCount(2));
    auto const atA = seenByA.values();
    EXPECT_EQ(atA[1].first.GetString(atA[1].first.EntryId("text")), "two");
    // A's own message came back from the broker and was dropped without a line.
    EXPECT_EQ(seenByA.values().size(), 2u);
    // B's two are the received "one" and its own "two".
    EXPECT_EQ(seenByB.values().size(), 2u);
    EXPECT_TRUE(a.log.capture->texts().empty() || !a.log.capture->contains("Could not"));
    streamA.unsubscribe(watchA);
    streamB.unsubscribe(watchB);
}

TEST_F(ProxyTest, AWriteOnlyBindingPublishesButDoesNotSubscribe)
{
    Side a(brokerAttributes());
    Side b(brokerAttributes());
    a.decorator->init(a.fixture.status);
    b.decorator->init(b.fixture.status);
    std::string const topic = brokertest::uniqueId("writeonly");
    auto& streamA = a.addStream("a.w");
    auto& streamB = b.addStream("b.w");
    SampleLog seenByB;
    arvolt::core::streamcore::StreamSubscription watch(arvolt::core::streamcore::Always(),
                                                       Poco::delegate(&seenByB, &SampleLog::onPush));
    streamB.subscribe(watch);
    Proxy writer(a.id, streamA, *a.decorator, params("a.w", topic, "Standard", true), a.serializers,
                 a.log.logger);
    // An ordinary binding on the same stream, used as a sign of progress. It publishes A's sample
    // too, but under the "/marker" topic, which B does not subscribe to, so B's recorder is not
    // affected.
    Proxy marker(a.id, streamA, *a.decorator, params("a.w", topic + "/marker", "Standard"), a.serializers,
                 a.log.logger);
    Proxy reader(b.id, streamB, *b.decorator, params("b.w", topic, "Standard"), b.serializers, b.log.logger);
    b.waitForSubscription(topic);
    // Subscriptions go out in order: once the later one is there, the write-only one was skipped.
    a.waitForSubscription(topic + "/marker");
    EXPECT_FALSE(a.subscribedAtBroker(topic));

    streamA.pushNew(a.sample("out", 1), arvolt::CallerId());
    ASSERT_TRUE(seenByB.waitForCount(1));
    streamB.unsubscribe(watch);
}

namespace {

// A wildcard binding fed through the client's event, with the service's requests recorded.
struct HandlerRig
{
    // With the connection disabled, messages come only from arrive().
    Side side{"EnableConnection=\"false\""};
    brokertest::Recorder<HandlerProxyParams> requests;
    // The answer given to the next requests; a test can switch it between messages.
    bool refuse = false;

    // Stands in for the service. The answer goes back to the proxy through the reference, and it
    // is set before the copy is recorded, so the recorded request shows it too.
    void onRequest(HandlerProxyParams& params)
    {
        params.refused = refuse;
        requests.add(params);
    }

    // Uses the element name as both stream name and topic, while the given stream is the one that
    // receives messages directly. The proxy keeps a delegate to this rig, so it must be destroyed
    // first; the tests declare the rig before it.
    std::unique_ptr<HandlerProxy> bind(std::string const& element, std::string const& wildcard,
                                       arvolt::IStream& stream)
    {
        MQTTProxyParams p = params(element, element, "Standard");
        p.wildcardTopic = wildcard;
        return std::make_unique<HandlerProxy>(side.id, stream, *side.decorator, side.fixture.streams,
                                              side.fixture.types, p, side.serializers,
                                              Poco::delegate(this, &HandlerRig::onRequest), side.log.logger);
    }

    void arrive(std::string const& topic, std::string const& payload)
    {
        IoT::MQTT::MessageArrivedEvent event;
        event.topic = topic;
        event.message.payload = payload;
        side.client->messageArrived.notify(side.client.get(), event);
    }

    // A "Standard" payload of a Note sample from another agent.
    std::string standardPayload(std::string const& text)
    {
        // A second agent supplies a different sender id. With the rig's own id the message could
        // be taken for an echo of its own publication. Only the bytes leave this function, since
        // the sample's type belongs to this temporary agent.
        Side other{"EnableConnection=\"false\""};
        auto& pipeline = other.serializers.get("Standard");
        Sample const sample = other.sample(text, 5);
        arvolt::CallerId const caller;
        arvolt::core::streamcore::SubscriptionArgs args{arvolt::core::streamcore::NewSample, sample, caller};
        utilh::basic_ovectorstream<std::vector<char>> out;
        arvolt::SampleSerializationData data{args, out, other.id};
        pipeline.serialization->transform(data);
        auto const bytes = out.vector();
        // Built from a range rather than a C string, so zero bytes in the binary payload are kept.
        return std::string(bytes.begin(), bytes.end());
    }
};

} // namespace

TEST(HandlerProxy, WildcardsMatchAsMQTTFiltersAndHashMustBeLast)
{
    HandlerRig rig;
    auto& raw = rig.side.addStream("raw");
    struct Case
    {
        char const* filter;
        char const* topic;
        bool matches;
    };
    // "+" stands for exactly one level, so "sensors/a" is too short and "sensors/a/temp/x" too
    // long for "sensors/+/temp". "#" takes any number of levels including none, so "sensors/#"
    // also matches "sensors". Only "/" separates levels, which makes "grp.x" a single level for
    // "+".
    Case const cases[] = {
        {"sensors/+/temp", "sensors/a/temp", true},
        {"sensors/+/temp", "sensors/a/hum", false},
        {"sensors/+/temp", "sensors/a", false},
        {"sensors/+/temp", "sensors/a/temp/x", false},
        {"sensors/#", "sensors", true},
        {"sensors/#", "sensors/a/b", true},
        {"#", "anything/at/all", true},
        {"+", "grp.x", true},
        {"a/b", "a/b", true},
        {"a/b", "a/b/c", false},
    };
    for (auto const& c : cases) {
        auto proxy = rig.bind("raw", c.filter, raw);
        EXPECT_EQ(proxy->validateTopic(c.topic), c.matches) << c.filter << " " << c.topic;
    }
    for (char const* accepted : {"a/#", "#"}) {
        EXPECT_NO_THROW(rig.bind("raw", accepted, raw)) << accepted;
    }
    try {
        // The bad filter must be rejected while the proxy is being constructed, not when the first
        // message arrives.
        rig.bind("raw", "a/#/b", raw);
        FAIL() << "accepted";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(
            e.what(),
            "ParseWildcardTopic Error. Reason: # must occupy the last position of the topic string.");
    }
}

// Follows one binding through its outcomes: a stream request for a topic under "grp.", and the raw
// stream for a foreign topic, a refused request or a payload whose type cannot be read.
TEST(HandlerProxy, TopicsInsideTheGroupRequestStreamsOthersLandInTheRawStream)
{
    HandlerRig rig;
    rig.side.decorator->init(rig.side.fixture.status);
    // The raw stream of the connector: a Note is text first, as the raw form needs.
    auto& raw = rig.side.addStream("rawStream");
    SampleLog rawSeen;
    arvolt::core::streamcore::StreamSubscription watch(arvolt::core::streamcore::Always(),
                                                       Poco::delegate(&rawSeen, &SampleLog::onPush));
    raw.subscribe(watch);
    // "+" lets every one-level topic through, "other" as well as "grp.new"; the "grp" element then
    // decides which of them belong to the group.
    auto proxy = rig.bind("grp", "+", raw);
    std::string const payload = rig.standardPayload("hello");

    rig.arrive("grp.new", payload);
    ASSERT_TRUE(rig.requests.waitForCount(1));
    auto const request = rig.requests.values()[0];
    EXPECT_EQ(request.topic, "grp.new");
    EXPECT_EQ(request.streamName, "grp.new");
    // The payload was written with another agent's type object. Equal pointers show that the type
    // was looked up in this agent's own repository.
    EXPECT_EQ(request.streamType, rig.side.note);
    EXPECT_EQ(request.payload, payload);
    EXPECT_EQ(request.pipeline, "Standard");

    // A topic outside the group, or one the service refuses, is kept raw with one warning.
    rig.arrive("other", payload);
    rig.arrive("other", payload);
    rig.refuse = true;
    rig.arrive("grp.beyond", payload);
    // Twice "other" and once "grp.beyond".
    ASSERT_TRUE(rawSeen.waitForCount(3));
    EXPECT_EQ(rig.requests.values().size(), 2u); // the refused one asked once
    int warnings = 0;
    for (auto const& line : rig.side.log.capture->lines.values()) {
        warnings += line.priority == Poco::Message::PRIO_WARNING ? 1 : 0;
    }
    // Three raw samples but two warnings: the second "other" adds none, so the warning is given
    // once per topic and not once per message.
    EXPECT_EQ(warnings, 2);

    // An existing stream inside the group is requested with its type; a short payload goes raw.
    rig.refuse = false;
    rig.side.addStream("grp.known");
    rig.arrive("grp.known", payload);
    ASSERT_TRUE(rig.requests.waitForCount(3));
    rig.arrive("grp.short", std::string(19, 'x'));
    rig.arrive("grp.empty", "");
    // The three earlier raw samples plus "grp.short" and "grp.empty". "grp.known" went to the
    // service as the third request.
    ASSERT_TRUE(rawSeen.waitForCount(5));
    EXPECT_TRUE(
        rig.side.log.capture->contains("Can't verify the type, it is not a 'Standard' Arvolt message"));
    EXPECT_TRUE(rig.side.log.capture->contains("payload is empty"));
    raw.unsubscribe(watch);
    proxy.reset();
}

// Here the element name and the bound stream are the same, unlike the group test, where "grp" was
// bound to "rawStream". Matching messages are pushed straight into the stream and no request is
// made.
TEST(HandlerProxy, AnElementStreamTakesEveryMessageOfTheWildcard)
{
    HandlerRig rig;
    rig.side.decorator->init(rig.side.fixture.status);
    auto& element = rig.side.addStream("sensor");
    SampleLog seen;
    arvolt::core::streamcore::StreamSubscription watch(arvolt::core::streamcore::Always(),
                                                       Poco::delegate(&seen, &SampleLog::onPush));
    element.subscribe(watch);
    auto proxy = rig.bind("sensor", "sensors/#", element);
    std::string const payload = rig.standardPayload("reading");
    rig.arrive("sensors/a", payload);
    rig.arrive("sensors/b/c", payload);
    rig.arrive("elsewhere", payload);
    // "sensors/a" and "sensors/b/c" match the filter; "elsewhere" does not and is left out.
    ASSERT_TRUE(seen.waitForCount(2));
    EXPECT_TRUE(rig.requests.values().empty());
    element.unsubscribe(watch);
}
