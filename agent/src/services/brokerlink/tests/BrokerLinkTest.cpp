/*
 * Runs the connector inside a dummy agent and checks it from both ends: the agent's streams on one
 * side, and on the other a peer client that sends and records messages at a test broker. Agent,
 * streams and sample type are made anew for each test, while broker, peer and recorded messages
 * last for the whole suite. A test starts the service from XML; where it needs incoming messages,
 * it repeats the first one until the connector's subscription is in place. The last tests run
 * pushes, starts and shutdowns on several threads to show that they end.
 */
#include "BrokerLink.h"
#include "BaseProxy.h"
#include "MQTTClientImpl.h"
#include "Rig.h"
#include "SerializerRepository.h"
#include "TestBroker.h"
#include "Waiting.h"

#include <arvolt/testsupport/WaitUntil.h>

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <utilh/vectorstream.h>

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/TemporaryFile.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

using arvolt::core::streamcore::Sample;
using arvolt::utils::Version;

namespace {

// Every sample pushed into one stream.
struct Pushes : brokertest::Recorder<Sample>
{
    void onPush(arvolt::core::streamcore::SubscriptionArgs& args) { add(args.sample); }
};

// Watches a stream for the lifetime of the object.
struct Watch
{
    // The members are initialised before this body runs, so the delegate already points at a live
    // recorder when the first sample comes.
    Watch(arvolt::IStream& stream) : stream(stream) { stream.subscribe(subscription); }
    // Runs before the members are destroyed, so the stream lets go of the delegate while the
    // recorder still exists. The stream must outlive this object.
    ~Watch() { stream.unsubscribe(subscription); }
    arvolt::IStream& stream;
    Pushes pushes;
    arvolt::core::streamcore::StreamSubscription subscription{arvolt::core::streamcore::Always(),
                                                              Poco::delegate(&pushes, &Pushes::onPush)};
};

class BrokerLinkTest : public ::testing::Test
{
protected:
    // One peer for the whole suite: the client library does not take well to its last client
    // going away and new ones coming while its thread winds down.
    static void SetUpTestSuite()
    {
        broker = new brokertest::TestBroker();
        received = new brokertest::MessageSink;
        peer =
            new arvolt::MQTTClientImpl(broker->uri(), brokertest::uniqueId("peer"), arvolt::ConnectOptions());
        // Attached before the connect and the subscription, so that no message comes in
        // unrecorded.
        peer->messageArrived += Poco::delegate(received, &brokertest::MessageSink::onMessage);
        peer->connect();
        // The filter matches the peer's own messages too, so whatever a test publishes through the
        // peer also turns up in the recorded messages.
        peer->subscribe("#", 1);
    }
    static void TearDownTestSuite()
    {
        // Takes things down against the order of the set-up: the delegate goes while its target
        // still exists, the peer before the recorder, and the broker last.
        peer->messageArrived -= Poco::delegate(received, &brokertest::MessageSink::onMessage);
        peer->disconnect(1000);
        delete peer;
        delete received;
        delete broker;
        broker = nullptr;
    }

    // Gives each test its own agent in its own directory, with the connector's bundle installed
    // and started, so that the service type and its parameter types are known before a test adds a
    // service.
    void SetUp() override
    {
        // The temporary file object only picks a name; the directory itself has to be made.
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        agent = std::make_unique<arvolt::DummyArvolt>(base.path() + "/agent", base.path() + "/agent.log");
        Poco::FileInputStream in(BROKERLINK_BUNDLE);
        agent->getBundleRepo()->installBundle(in)->start();
        // The text is entry 0, which the tests rely on when they read a received sample with
        // GetString(0).
        note = agent->getStreamTypeRepo()->Add("Note")->Add(Version(1, 0, 0));
        note->Add("text", arvolt::BaseType::String, 1).Add("value", arvolt::BaseType::Int32, 1);
        note->CreateOffsets();
        // The streams under grp lie at two depths, to show that a group binding reaches nested
        // groups. The one under wgrp is there so that the wildcard tests can name that group as an
        // element.
        for (char const* path : {"plain", "extra", "grp.a", "grp.g.b", "wgrp.known"}) {
            agent->getStreamRepo()->add(path, new arvolt::HistoryStream(note, 5));
        }
    }

    void TearDown() override
    {
        service.reset();
        agent->shutdown();
    }

    // Both arguments go into the XML as they are, so special characters in a value must come
    // already escaped, like the greater-than sign in the rule of the serialization test.
    std::string serviceXml(std::string const& attributes, std::string const& resources) const
    {
        return "<Service Name=\"Link\" Type=\"BrokerLink\" BrokerAddress=\"tcp://127.0.0.1\" BrokerPort=\"" +
               std::to_string(broker->port()) + "\" " + attributes + "><Resources>" + resources +
               "</Resources></Service>";
    }

    arvolt::BrokerLink& start(std::string const& attributes, std::string const& resources)
    {
        service = agent->addServiceAndInit(serviceXml(attributes, resources));
        EXPECT_TRUE(service);
        // The cast is to a reference, so a service of another class throws std::bad_cast instead
        // of giving a null pointer. The result stays owned by the descriptor in the fixture.
        return dynamic_cast<arvolt::BrokerLink&>(service->service());
    }

    arvolt::HistoryStream& stream(std::string const& path) const
    {
        return agent->getStreamRepo()->get<arvolt::HistoryStream>(path);
    }

    Sample noteSample(std::string const& text, int value) const
    {
        Sample sample(note);
        sample.Set(sample.EntryId("text"), text);
        sample.Set(sample.EntryId("value"), 0, value);
        return sample;
    }

    // A payload as another agent writes it.
    std::string payload(std::string const& pipeline, Sample const& sample) const
    {
        arvolt::CallerId const caller;
        arvolt::core::streamcore::SubscriptionArgs args{arvolt::core::streamcore::NewSample, sample, caller};
        utilh::basic_ovectorstream<std::vector<char>> out;
        // Each call draws a new random UUID, so the data does not carry that of the agent under
        // test.
        arvolt::SampleSerializationData data{args, out,
                                             Poco::UUIDGenerator::defaultGenerator().createRandom()};
        serializers.get(pipeline).serialization->transform(data);
        auto const bytes = out.vector();
        return std::string(bytes.begin(), bytes.end());
    }

    void publish(std::string const& topic, std::string const& bytes)
    {
        IoT::MQTT::Message message;
        message.payload = bytes;
        message.qos = 1;
        peer->publishMessage(topic, message);
    }

    // Searches all messages recorded so far and then waits for new ones, so a message that came in
    // before the call counts as well. Gives false when the recorder's default time runs out.
    bool receivedOn(std::string const& topic)
    {
        return received->waitFor([&topic](auto const& values) {
            for (auto const& event : values) {
                if (event.topic == topic) {
                    return true;
                }
            }
            return false;
        });
    }

    // Publishes until the connector's subscription is in place and the stream got the sample.
    bool deliver(std::string const& topic, std::string const& bytes, Pushes& pushes, std::size_t count)
    {
        // A message sent before the subscription exists is not delivered later, hence the repeats:
        // up to 100 sends with a wait of 200 ms after each, about 20 seconds in all. The stream
        // may get more than `count` samples this way, so callers look at a given one and not at
        // the total.
        for (int attempt = 0; attempt < 100; ++attempt) {
            publish(topic, bytes);
            if (pushes.waitForCount(count, std::chrono::milliseconds(200))) {
                return true;
            }
        }
        return false;
    }

    // Runs a method of the connector with one parameter sample.
    void call(std::string const& method, arvolt::core::streamcore::StreamType* type,
              std::function<void(Sample&)> const& fill)
    {
        // With a fill function, the stream carries one sample as the method's parameter. With an
        // empty one no input is bound, which serves methods without parameters and also the test
        // of a missing parameter.
        arvolt::HistoryStream input(type, 1);
        if (fill) {
            Sample sample(type);
            fill(sample);
            input.pushNew(sample, arvolt::CallerId());
        }
        auto call = service->method(method).execute();
        if (fill) {
            call.withInputParam(input);
        }
        // Runs the method to its end before returning; an exception it throws comes out here,
        // which the tests for refused parameters rely on.
        call.synchronously();
    }

    arvolt::core::streamcore::StreamType* type(std::string const& name, Version const& version) const
    {
        return agent->getStreamTypeRepo()->Get(name).Get(version);
    }

    static brokertest::TestBroker* broker;
    // Declared before the agent, so it is destroyed after it: the directory goes only when the
    // agent that keeps its log there is gone.
    Poco::TemporaryFile base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::shared_ptr<arvolt::ServiceDescriptor> service;
    arvolt::core::streamcore::StreamType* note = nullptr;
    static arvolt::MQTTClientImpl* peer;
    static brokertest::MessageSink* received;
    // The tests' own pipelines, so that payloads are written without going through the connector
    // under test.
    arvolt::SerializerRepository serializers;
};

brokertest::TestBroker* BrokerLinkTest::broker = nullptr;
arvolt::MQTTClientImpl* BrokerLinkTest::peer = nullptr;
brokertest::MessageSink* BrokerLinkTest::received = nullptr;

} // namespace

TEST_F(BrokerLinkTest, ConfiguredStreamsAndGroupsExchangeSamplesThroughTheBroker)
{
    auto& link = start("", "<Resource Element=\"plain\"/><Resource Element=\"grp\" Topic=\"ignored\" "
                           "Serializer=\"Json\"/>");
    std::vector<std::string> bound;
    for (auto const& proxy : link.bindings()) {
        bound.push_back(proxy->streamName() + "@" + proxy->topic());
    }
    // Two resources give three bindings: one for the stream, and one for each stream of the group.
    // Those of the group take their own paths as topics, so the configured Topic shows up nowhere.
    EXPECT_EQ(bound, (std::vector<std::string>{"plain@plain", "grp.a@grp.a", "grp.g.b@grp.g.b"}));

    Watch watch(stream("plain"));
    // From broker to stream. The resource names no serializer, so the payload is written with the
    // Standard pipeline, the default.
    ASSERT_TRUE(deliver("plain", payload("Standard", noteSample("in", 3)), watch.pushes, 1));
    EXPECT_EQ(watch.pushes.values()[0].GetString(0), "in");

    stream("grp.g.b").pushNew(noteSample("out", 4), arvolt::CallerId());
    ASSERT_TRUE(receivedOn("grp.g.b"));
    // From stream to broker. The peer does not publish on this topic itself, so what it recorded
    // there came from the connector, and the quotes around the text show that the Json pipeline
    // wrote it.
    for (auto const& event : received->values()) {
        if (event.topic == "grp.g.b") {
            EXPECT_NE(event.message.payload.find("\"out\""), std::string::npos) << event.message.payload;
        }
    }
}

TEST_F(BrokerLinkTest, AnUnknownElementFailsInitialisation)
{
    service = agent->addServiceAndInit(
        serviceXml("", "<Resource Element=\"plain\"/><Resource Element=\"missing\"/>"));
    // One bad resource fails the whole start, even though the first could be bound, and the
    // failure shows as an empty descriptor, not as an exception.
    EXPECT_FALSE(service);
    // The rebuild ran under the repository's mutex and let it go when it failed: another thread can add.
    auto added = std::async(std::launch::async, [this] {
        // Done on another thread on purpose: if the mutex is recursive, the thread that still held
        // it would get in again and notice nothing.
        return agent->getStreamRepo()->add("afterFailure", new arvolt::HistoryStream(note, 1)) != nullptr;
    });
    ASSERT_EQ(added.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(added.get());
}

TEST_F(BrokerLinkTest, MethodsAddRemoveAndSwitchTheConnection)
{
    auto& link = start("", "");
    auto* params11 = type("BrokerLink.ProxyParams", Version(1, 1, 0));
    // Takes the settings and returns the function that fills the sample. The inner lambda copies
    // them, since it runs after the outer call has returned.
    auto fill = [](std::string const& topic, std::string const& pipeline, int qos) {
        return [=](Sample& s) {
            s.Set(s.EntryId("stream_name"), "extra");
            s.Set(s.EntryId("topic"), topic);
            s.Set(s.EntryId("pipeline"), pipeline);
            s.Set(s.EntryId("topic_qos"), 0, qos);
        };
    };
    call("addResource", params11, fill("t/extra", "Raw", 1));
    // An empty topic and an empty pipeline ask for the defaults, the stream's path and Standard.
    // The second binding of the same stream stands beside the first and does not replace it.
    call("addResource", params11, fill("", "", 0));
    ASSERT_EQ(link.bindings().size(), 2u);
    EXPECT_EQ(link.bindings()[0]->topic(), "t/extra");
    EXPECT_EQ(link.bindings()[0]->pipelineName(), "Raw");
    EXPECT_EQ(link.bindings()[1]->topic(), "extra");
    EXPECT_EQ(link.bindings()[1]->pipelineName(), "Standard");
    try {
        // MQTT defines QoS 0, 1 and 2, so 3 is the first value above the range. A refused call
        // must add no binding, which the count further down confirms.
        call("addResource", params11, fill("x", "Standard", 3));
        FAIL() << "accepted";
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "brokerlink::AddResource: invalid topic_qos");
    }
    EXPECT_THROW(call("addResource", params11, nullptr), std::invalid_argument);

    // One push goes out twice, once for each binding of the stream, on the topic of each.
    stream("extra").pushNew(noteSample("raw text", 1), arvolt::CallerId());
    ASSERT_TRUE(receivedOn("t/extra"));
    ASSERT_TRUE(receivedOn("extra"));

    // A version 1.0.0 parameter sample carries no topic or pipeline.
    auto* params10 = agent->getStreamTypeRepo()->Get("BrokerLink.ProxyParams").Add(Version(1, 0, 0));
    params10->Add("stream_name", arvolt::BaseType::String, 1)
        .Add("topic_qos", arvolt::BaseType::Int32, 1)
        .Add("retained", arvolt::BaseType::Bool, 1)
        .Add("is_write_only", arvolt::BaseType::Bool, 1)
        .Add("rule", arvolt::BaseType::String, 1);
    params10->CreateOffsets();
    call("addResource", params10, [](Sample& s) { s.Set(s.EntryId("stream_name"), "plain"); });
    EXPECT_EQ(link.bindings().back()->topic(), "plain");
    EXPECT_EQ(link.bindings().back()->pipelineName(), "Standard");

    // Removal goes by stream name and takes both bindings of extra at once. A name without a
    // binding is no error, so of three bindings one remains, that of plain.
    call("removeResource", params11, [](Sample& s) { s.Set(s.EntryId("stream_name"), "extra"); });
    call("removeResource", params11, [](Sample& s) { s.Set(s.EntryId("stream_name"), "nothing"); });
    ASSERT_EQ(link.bindings().size(), 1u);

    auto& status = stream(arvolt::serviceStatusStreamPath(*agent->getStreamRepo(), "BrokerLink", "Link"));
    auto active = [&status] {
        Sample const latest = status.getLatest();
        return latest.GetBool(latest.EntryId("Active"), 0);
    };
    call("stop", nullptr, nullptr);
    EXPECT_FALSE(active());
    call("start", nullptr, nullptr);
    // Watching begins before the latest status is read. In the other order, a change to active
    // between the two steps would be missed and the wait would run out.
    Watch statusWatch(status);
    EXPECT_TRUE(active() || statusWatch.pushes.waitFor([](auto const& values) {
        return !values.empty() && values.back().GetBool(values.back().EntryId("Active"), 0);
    }));
}

TEST_F(BrokerLinkTest, ARegisteredRemoveResourceRunsOnThePushingThread)
{
    auto& link = start("", "<Resource Element=\"extra\"/><Resource Element=\"plain\"/>");
    auto* params11 = type("BrokerLink.ProxyParams", Version(1, 1, 0));
    // The stream has the method's parameter type, because each sample pushed into it becomes the
    // input of the registered method.
    agent->getStreamRepo()->add("cmd", new arvolt::HistoryStream(params11, 1));
    auto* registerType = type("BrokerLink.RegisterFunctionParams", Version(1, 0, 0));
    auto registration = [](std::string const& rule) {
        return [rule](Sample& s) {
            s.Set(s.EntryId("MethodName"), "removeResource");
            s.Set(s.EntryId("InputStreamName"), "cmd");
            s.Set(s.EntryId("SubscriptionRule"), rule);
        };
    };
    call("registerFunction", registerType, registration(""));
    // The same method on the same stream again: the call is accepted, but its rule has no effect,
    // and the push below still gets through.
    call("registerFunction", registerType, registration("this rule is ignored"));

    Sample command(params11);
    command.Set(command.EntryId("stream_name"), "extra");
    stream("cmd").pushNew(command, arvolt::CallerId());
    // Checked without a wait: the method runs inside pushNew, so the binding is gone when the push
    // returns.
    ASSERT_EQ(link.bindings().size(), 1u);
    EXPECT_EQ(link.bindings()[0]->streamName(), "plain");

    // One call undoes both registrations. The next push therefore reaches no method, and plain
    // stays bound.
    call("unregisterFunction", type("BrokerLink.UnregisterFunctionParams", Version(1, 0, 0)), [](Sample& s) {
        s.Set(s.EntryId("MethodName"), "removeResource");
        s.Set(s.EntryId("InputStreamName"), "cmd");
    });
    command.Set(command.EntryId("stream_name"), "plain");
    stream("cmd").pushNew(command, arvolt::CallerId());
    EXPECT_EQ(link.bindings().size(), 1u);

    // Registering on a stream that does not exist fails and leaves nothing behind.
    auto missing = [](Sample& s) {
        s.Set(s.EntryId("MethodName"), "stop");
        s.Set(s.EntryId("InputStreamName"), "no.such");
    };
    EXPECT_ANY_THROW(call("registerFunction", registerType, missing));
    // Tried twice because an entry left by the first attempt could make the second look like the
    // accepted repeat above.
    EXPECT_ANY_THROW(call("registerFunction", registerType, missing));
}

TEST_F(BrokerLinkTest, WildcardOnAGroupCreatesStreamsInsideItOnly)
{
    // In MQTT the plus sign matches one level and levels are parted by slashes, not dots. So
    // "wgrp.new" and "outside" both match, and it is the connector that must keep to the group.
    start("MaxWildcardStreams=\"1\"", "<Resource Element=\"wgrp\" Topic=\"+\"/>");
    std::vector<std::string> created;
    struct Created
    {
        std::vector<std::string>& names;
        void onCreated(void const*, std::string const& name) { names.push_back(name); }
    } counter{created};
    agent->getStreamRepo()->streamCreated += Poco::delegate(&counter, &Created::onCreated);
    Watch raw(*service->memberGroup().lock()->getPtr("rawStream"));

    std::string const bytes = payload("Standard", noteSample("first", 1));
    for (int attempt = 0; attempt < 100 && agent->getStreamRepo()->getPtr("wgrp.new") == nullptr; ++attempt) {
        publish("wgrp.new", bytes);
        // A count of 1000 is not expected; the call is a pause of up to 100 ms before the next
        // look.
        raw.pushes.waitForCount(1000, std::chrono::milliseconds(100));
    }
    auto* createdStream = agent->getStreamRepo()->getPtr<arvolt::HistoryStream>("wgrp.new");
    ASSERT_NE(createdStream, nullptr);
    EXPECT_EQ(createdStream->maxSize(), 1u);
    Watch next(*createdStream);
    publish("wgrp.new", payload("Standard", noteSample("second", 2)));
    // Further copies of the first message may still come in ahead, so the wait is for the last
    // value and not for a number of samples.
    ASSERT_TRUE(next.pushes.waitFor(
        [](auto const& values) { return !values.empty() && values.back().GetString(0) == "second"; }));
    // However often the first message was repeated, the stream was created once.
    EXPECT_EQ(created, std::vector<std::string>{"wgrp.new"});

    std::size_t const before = raw.pushes.values().size();
    publish("outside", bytes);
    publish("wgrp.beyond", bytes); // over the limit of one
    // The raw stream shows both messages even though no stream takes them. Once they are there,
    // the missing stream is a decision of the connector and not a message still on its way.
    ASSERT_TRUE(raw.pushes.waitForCount(before + 2));
    EXPECT_EQ(agent->getStreamRepo()->getPtr("wgrp.beyond"), nullptr);
    // The delegate points at a local object, while the repository lives on until the agent goes.
    agent->getStreamRepo()->streamCreated -= Poco::delegate(&counter, &Created::onCreated);
}

TEST_F(BrokerLinkTest, SerializeWritesSettingsAndBindingsThatReadBack)
{
    // The buffer size and the strategy differ from the defaults, 65536 and Blocking, so a setting
    // that was not written cannot pass for one that was.
    auto& link =
        start("MaxQueueBufferSize=\"4096\" OverflowStrategy=\"IgnoreNew\" MaxWildcardStreams=\"7\"",
              "<Resource Element=\"plain\" Topic=\"t/plain\" QoS=\"1\" Serializer=\"Json\" "
              "Rule=\"value &gt; 1\"/><Resource Element=\"extra\" WriteOnly=\"true\" Serializer=\"Raw\"/>");
    arvolt::core::serialization::XmlArchive written("Service");
    auto root = written.GetRoot();
    root.AddNode("Name", 2).SetValue("Link");
    root.AddNode("Type", 2).SetValue("BrokerLink");
    // The connector writes into the node it is given; the test adds the name and type itself so
    // that the parser gets a whole service element.
    link.serialize(root);
    std::ostringstream text;
    written.Save(text);

    brokertest::CapturedLogger log("SerializedLink");
    arvolt::ConfigurationParser parser(log.logger);
    brokertest::parseInto(parser, text.str());
    EXPECT_EQ(parser.getMaxQueueBufferSize(), 4096u);
    EXPECT_EQ(parser.getOverflowStrategyOption(), arvolt::OverflowStrategy::IgnoreNew);
    EXPECT_EQ(parser.getMaxWildcardStreams(), 7u);
    ASSERT_EQ(parser.getResources().size(), 2u) << text.str();
    auto const& plain = parser.getResources()[0];
    EXPECT_EQ(plain.element, "plain");
    EXPECT_EQ(plain.topic, "t/plain");
    EXPECT_EQ(plain.qos, 1);
    EXPECT_EQ(plain.serializer, "Json");
    // The text went out and back through XML, so the escaped sign must have become a plain one
    // again.
    EXPECT_EQ(plain.rule, "value > 1");
    auto const& extra = parser.getResources()[1];
    EXPECT_TRUE(extra.writeOnly);
    EXPECT_EQ(extra.serializer, "Raw");
    // No topic was configured, and none may be read back: the default, the stream's path, must not
    // be written as if it were a setting.
    EXPECT_TRUE(extra.topic.empty());
}

TEST_F(BrokerLinkTest, ASecondInstanceOnTheSameBrokerGetsItsOwnClientId)
{
    auto& first = start("", "");
    auto second = agent->addServiceAndInit(
        "<Service Name=\"Link2\" Type=\"BrokerLink\" BrokerAddress=\"tcp://127.0.0.1\" BrokerPort=\"" +
        std::to_string(broker->port()) + "\"/>");
    ASSERT_TRUE(second);
    auto& other = dynamic_cast<arvolt::BrokerLink&>(second->service());
    std::string const uuid = agent->getUUID();
    // The first instance takes the agent's UUID as it is, the second adds a dot and its service
    // name. With equal ids the broker would have to drop the first client when the second
    // connects.
    EXPECT_EQ(first.mqttClientId(), uuid);
    EXPECT_EQ(other.mqttClientId(), uuid + ".Link2");
    // Both stay connected side by side: neither takes the other's session over.
    auto& status = stream(arvolt::serviceStatusStreamPath(*agent->getStreamRepo(), "BrokerLink", "Link2"));
    Watch watch(status);
    auto connected = [](auto const& values) {
        return !values.empty() && values.back().GetBool(values.back().EntryId("Active"), 0);
    };
    Sample const latest = status.getLatest();
    EXPECT_TRUE(latest.GetBool(latest.EntryId("Active"), 0) || watch.pushes.waitFor(connected));
    // The fixture holds only the first service, so the second is ended here.
    second->shutdown();
}

TEST_F(BrokerLinkTest, AWrapperThatChangesItsOwnInputStreamIsRefusedAtThePusher)
{
    auto& link = start("", "");
    auto* params11 = type("BrokerLink.ProxyParams", Version(1, 1, 0));
    agent->getStreamRepo()->add("self", new arvolt::HistoryStream(params11, 1));
    // The method would bind the very stream whose push is calling it, which means changing its
    // subscriptions while it delivers. The refusal comes back through pushNew, unlike in the
    // earlier test, where the command concerns another stream.
    call("registerFunction", type("BrokerLink.RegisterFunctionParams", Version(1, 0, 0)), [](Sample& s) {
        s.Set(s.EntryId("MethodName"), "addResource");
        s.Set(s.EntryId("InputStreamName"), "self");
    });
    Sample command(params11);
    command.Set(command.EntryId("stream_name"), "self");
    EXPECT_THROW(stream("self").pushNew(command, arvolt::CallerId()), std::logic_error);
    EXPECT_TRUE(link.bindings().empty());
}

// The bridge pattern with the default set-up (Blocking, 65536 bytes): every message received on one
// binding is pushed, on the receive worker, into a stream bound at QoS 1, whose publish waits for an
// acknowledgement only the client library's thread takes in. That thread must never wait for room
// in the receive queue, and no received message may be lost.
TEST_F(BrokerLinkTest, ReceivedMessagesForwardedAtQoS1AllArriveAndNoPublishWaitsOut)
{
    start("", "<Resource Element=\"plain\" Topic=\"bridge/in\" QoS=\"1\"/>"
              "<Resource Element=\"extra\" Topic=\"bridge/out\" QoS=\"1\"/>");
    // Pushes on the thread that delivers the sample, so the publish for extra runs inside the
    // delivery of plain and holds up the receive worker until it is done.
    struct Forward
    {
        arvolt::HistoryStream* to;
        arvolt::CallerId caller;
        void onPush(arvolt::core::streamcore::SubscriptionArgs& args) { to->pushNew(args.sample, caller); }
    } forward{&stream("extra"), arvolt::CallerId()};
    arvolt::core::streamcore::StreamSubscription const subscription(
        arvolt::core::streamcore::Always(), Poco::delegate(&forward, &Forward::onPush));
    stream("plain").subscribe(subscription);

    auto forwarded = [](auto const& values) {
        std::size_t count = 0;
        for (auto const& event : values) {
            count += event.topic == "bridge/out" ? 1 : 0;
        }
        return count;
    };
    // Once the connector's subscription is in place, the first message comes through.
    bool through = false;
    for (int attempt = 0; attempt < 100 && !through; ++attempt) {
        publish("bridge/in", payload("Standard", noteSample("warm-up", -1)));
        through = received->waitFor([&](auto const& values) { return forwarded(values) > 0; },
                                    std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(through);
    // The warm-up may have been forwarded more than once. With 2 of them here, the wait below is
    // for 3002 messages.
    std::size_t const before = forwarded(received->values());

    // Sent at QoS 0, so that the sender does not wait for each; the connector forwards at QoS 1.
    int const count = 3000;
    for (int i = 0; i < count; ++i) {
        IoT::MQTT::Message message;
        message.payload = payload("Standard", noteSample("bridged", i));
        message.qos = 0;
        peer->publishMessage("bridge/in", message);
    }
    // At least, not exactly: QoS 1 allows a message to be delivered twice.
    EXPECT_TRUE(received->waitFor([&](auto const& values) { return forwarded(values) >= before + count; },
                                  std::chrono::seconds(120)))
        << forwarded(received->values()) - before << " of " << count << " forwarded";
    stream("plain").unsubscribe(subscription);

    std::ifstream log(base.path() + "/agent.log");
    std::string const text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Shows first that this is the right log with text in it; otherwise the absence of a failure
    // line below would prove nothing.
    EXPECT_NE(text.find("Connected to MQTT server"), std::string::npos) << "the log is elsewhere";
    EXPECT_EQ(text.find("Publish failed"), std::string::npos);
}

// The worker makes a binding inside the wildcard binding's delegate while a shutdown removes that
// delegate from the event: the one must not wait for the event's mutex under the delegate's while
// the other waits for the delegate's under the event's.
TEST_F(BrokerLinkTest, AShutdownWhileTheWildcardBindingMakesBindingsEnds)
{
    // The limit lies above the 3001 topics this test can send, so each new topic keeps making a
    // stream and a binding and the worker stays busy.
    start("MaxWildcardStreams=\"5000\"", "<Resource Element=\"wgrp\" Topic=\"+\"/>");
    std::string const bytes = payload("Standard", noteSample("made", 1));
    // Sent again now and then until the connector's subscription is in place.
    int polls = 0;
    ASSERT_TRUE(arvolt::testsupport::waitUntil([&] {
        // Sends at polls 0, 100, 200 and so on, and only looks in between.
        if (polls++ % 100 == 0) {
            publish("wgrp.warm", bytes);
        }
        return agent->getStreamRepo()->getPtr("wgrp.warm") != nullptr;
    }));

    std::atomic<bool> flooding{true};
    auto flood = std::async(std::launch::async, [&] {
        for (int i = 0; flooding && i < 3000; ++i) {
            publish("wgrp.t" + std::to_string(i), bytes);
        }
    });
    // The stream of the twenty-first flooded topic shows that the worker is in the midst of making
    // bindings when the shutdown begins.
    ASSERT_TRUE(arvolt::testsupport::waitUntil(
        [&] { return agent->getStreamRepo()->getPtr("wgrp.t20") != nullptr; }));
    auto shutdown = std::async(std::launch::async, [&] { service->shutdown(); });
    EXPECT_EQ(shutdown.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Cleared only after the wait, so new topics can keep coming in during the shutdown. The flood
    // uses locals by reference and must end before they go.
    flooding = false;
    flood.get();
}

// A stream's subscriber that looks streams up in the repository runs under the stream's read lock,
// while the connector binds that stream at start: the look-ups under the repository's mutex must not
// go on into the stream's write lock.
TEST_F(BrokerLinkTest, StartingWhileABoundStreamDeliversToARepositoryLookUpEnds)
{
    struct LookUp
    {
        arvolt::core::streamcore::StreamRepository* streams;
        // The result does not matter; the call is made for the repository's mutex, taken while the
        // stream is delivering.
        void onPush(arvolt::core::streamcore::SubscriptionArgs&) { (void)streams->getPtr("extra"); }
    } lookUp{agent->getStreamRepo()};
    arvolt::core::streamcore::StreamSubscription const subscription(arvolt::core::streamcore::Always(),
                                                                    Poco::delegate(&lookUp, &LookUp::onPush));
    stream("plain").subscribe(subscription);
    std::atomic<bool> pushing{true};
    auto pusher = std::async(std::launch::async, [&] {
        // Pushes without a pause, so that a start is likely to bind the stream during a delivery.
        // An exception must not end the loop, or the later rounds would run without any load.
        while (pushing) {
            try {
                stream("plain").pushNew(noteSample("pushed", 0), arvolt::CallerId());
            } catch (std::exception const&) {
                // A binding of a connector that does not connect fails its publish: not the point here.
            }
        }
    });
    auto starts = std::async(std::launch::async, [&] {
        // Ten rounds give the two threads ten chances to meet. Each uses a new service name and
        // ends its service, so the next round binds the same streams afresh.
        for (int round = 0; round < 10; ++round) {
            auto link = agent->addServiceAndInit(
                "<Service Name=\"Round" + std::to_string(round) +
                "\" Type=\"BrokerLink\" EnableConnection=\"false\"><Resources><Resource Element=\"plain\"/>"
                "<Resource Element=\"grp\"/></Resources></Service>");
            EXPECT_TRUE(link);
            if (link) {
                link->shutdown();
            }
        }
    });
    EXPECT_EQ(starts.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    pushing = false;
    // The pusher has to end before the subscription goes, and both before the local objects they
    // use.
    pusher.get();
    stream("plain").unsubscribe(subscription);
}
