/*
 * Runs the connector end to end against one broker shared by the suite, with an outside tool or a
 * second agent as the other side. A test sets up an Agent with its streams, starts a service from
 * binding text, where needed waits for the connection, and then watches streams, answers, logs or
 * the tool's output. Subscriptions take effect some time after they are requested, so probes are
 * repeated until one gets through. Topics that carry messages come from uniqueId, which keeps
 * tests on the shared broker from hearing each other.
 */
#include "ServiceFixture.h"

#include <arvolt/brokerkit/ConnectorCalls.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/FileStream.h>

#include <gtest/gtest.h>

using arvolt::testsupport::waitUntil;
using namespace mqtt2test;

namespace {

// The broker is created once for the suite and lives until its last test, so a test cannot count
// on finding it fresh.
class BrokerLink2Test : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { broker = new brokertest::TestBroker(); }
    static void TearDownTestSuite()
    {
        delete broker;
        broker = nullptr;
    }

    std::uint16_t port() const { return broker->port(); }

    // Waits until the connector reports its broker connection up.
    bool connected(Agent& a, std::string const& name = "Link2")
    {
        // The path depends on the instance name, so a test with several instances has to pass the
        // one it means.
        std::string const path =
            arvolt::serviceStatusStreamPath(*a.agent->getStreamRepo(), "BrokerLink2", name);
        return waitUntil([&] {
            auto& status = a.stream(path);
            // Before the first status sample there is nothing to read, so an empty stream counts
            // as not connected and the wait goes on.
            return !status.empty() && status.getLatest().GetBool(status.getLatest().EntryId("Active"), 0);
        });
    }

    // Publishes probes until the In binding's subscription is in place and the stream got one.
    bool subscribed(Watch& watch, std::string const& topic)
    {
        // A probe sent before the subscription is in place is lost, hence the repetition. A
        // hundred waits of 200 ms give up after about 20 seconds plus the tool's own time.
        for (int attempt = 0; attempt < 100; ++attempt) {
            publishWithTool(port(), topic, {"-m", "probe"});
            if (watch.samples.waitForCount(1, std::chrono::milliseconds(200))) {
                return true;
            }
        }
        return false;
    }

    // Runs addResource or removeResource and returns (Status, ErrorMessage).
    std::pair<bool, std::string> resource(Agent& a, arvolt::ServiceDescriptor& service,
                                          std::string const& method, std::string const& stream,
                                          std::string const& topic, int qos, int direction,
                                          bool retained = false)
    {
        // A history of one sample is enough, as a call leaves a single answer to read.
        arvolt::HistoryStream result(a.type("methodResult"), 1);
        // The second "addResource" names the input type, which removeResource shares.
        a.call(
            service, method, "addResource",
            [&](Sample& s) {
                s.Set(s.EntryId("stream_name"), stream);
                s.Set(s.EntryId("topic"), topic);
                s.Set(s.EntryId("topic_qos"), 0, static_cast<signed char>(qos));
                s.Set(s.EntryId("retained"), 0, retained);
                // Direction is sent as a number: 0 binds as In and 1 as Out, while the service
                // rejects 2.
                s.Set(s.EntryId("direction"), 0, static_cast<unsigned char>(direction));
            },
            &result);
        Sample const r = result.getLatest();
        return {r.GetBool(r.EntryId("Status"), 0), r.GetString(r.EntryId("ErrorMessage"))};
    }

    // Gives the service's XML as serialization writes it, so a test can check which bindings would
    // be saved.
    static std::string written(arvolt::ServiceDescriptor& service)
    {
        arvolt::core::serialization::XmlArchive archive("Service");
        auto root = archive.GetRoot();
        service.service().serialize(root);
        std::ostringstream out;
        archive.Save(out);
        return out.str();
    }

    static std::size_t count(std::string const& text, std::string const& part)
    {
        std::size_t n = 0;
        // The search resumes one character after the last hit, so overlapping matches count as
        // well: "aa" is found twice in "aaa".
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    static brokertest::TestBroker* broker;
};

brokertest::TestBroker* BrokerLink2Test::broker = nullptr;

} // namespace

// Four samples are pushed and three may arrive: one with a zero byte inside, an empty one and a
// closing marker. The number in between has to be refused with a log entry.
TEST_F(BrokerLink2Test, AnOutBindingPublishesTheBytesOfEntry0)
{
    Agent a;
    a.addStream("out");
    a.addStream("num", a.number);
    std::string const topic = uniqueId("out");
    // Both streams publish to the same topic, so a number sent by mistake would show up in the
    // peer's list.
    auto service = a.start(port(), binding("num", topic, "Out") + binding("out", topic, "Out"));
    ASSERT_TRUE(service);
    ASSERT_TRUE(connected(a));
    ToolSubscriber peer(port(), topic);
    // The messages are not retained, so the peer has to be subscribed before the first push.
    ASSERT_TRUE(peer.waitSubscribed());

    // The explicit length is needed because a plain literal would end at the zero byte.
    a.push("out", std::string("a\0b", 3));
    a.push("out", "");
    {
        arvolt::testsupport::ScopedCapture log(service->service().getLogger());
        Sample number(a.number);
        number.Set(0, 0, 42);
        a.stream("num").pushNew(number, arvolt::CallerId());
        EXPECT_TRUE(log.channel().contains("Could not send sample from stream 'num'. Reason: '"));
    }
    // The marker is pushed last. Once it has arrived, anything published for the number would
    // already be in the list before it.
    a.push("out", "end");
    ASSERT_TRUE(peer.payloads.waitForCount(3));
    // Payloads are compared in hex: 61, 00 and 62 are the three bytes of the first push, and the
    // empty push gives an empty string.
    EXPECT_EQ(peer.payloads.values(), (std::vector<std::string>{"610062", "", hex("end")}));
}

TEST_F(BrokerLink2Test, AnInBindingPushesTheBytesAndAnOutBindingOfItDoesNotEchoThem)
{
    Agent a;
    a.addStream("s");
    std::string const topic = uniqueId("inout");
    // One stream is bound both ways on one topic, so without the caller id check an incoming
    // message would be published again.
    auto service = a.start(port(), binding("s", topic, "In") + binding("s", topic, "Out"));
    ASSERT_TRUE(service);
    ASSERT_TRUE(connected(a));
    Watch watch(a.stream("s"));
    // The probes are sent before the peer subscribes, so that its list starts with the messages
    // compared below.
    ASSERT_TRUE(subscribed(watch, topic));
    ToolSubscriber peer(port(), topic);
    ASSERT_TRUE(peer.waitSubscribed());

    std::string const bytes("z\0ero", 5);
    // The payload goes through a file, because a program argument cannot contain a zero byte.
    std::string const file = a.base.path("payload.bin");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool reads it.
    Poco::FileOutputStream(file).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The probes are already in the stream; the count makes the wait ask for a sample that came
    // after them.
    std::size_t const before = watch.samples.values().size();
    publishWithTool(port(), topic, {"-f", file});
    ASSERT_TRUE(watch.samples.waitFor(
        [&](auto const& all) { return all.size() > before && all.back().GetString(0) == bytes; }));
    // A local push carries a different caller id and is published. It also marks the end: an echo
    // of the tool's message would have been sent before it.
    a.push("s", "local");
    ASSERT_TRUE(
        peer.payloads.waitFor([](auto const& all) { return !all.empty() && all.back() == hex("local"); }));
    // The tool's message once, then the local one: nothing was sent back.
    EXPECT_EQ(peer.payloads.values(), (std::vector<std::string>{hex(bytes), hex("local")}));
}

TEST_F(BrokerLink2Test, TwoAgentsExchangeRawBytesBothWays)
{
    Agent a;
    Agent b;
    // The client id is built from the agent's UUID, and a broker closes the older session when the
    // same id connects again.
    ASSERT_NE(a.agent->getUUID(), b.agent->getUUID());
    std::string const ab = uniqueId("a-to-b");
    std::string const ba = uniqueId("b-to-a");
    a.addStream("tx");
    a.addStream("rx");
    b.addStream("tx");
    b.addStream("rx");
    // The topics are crossed: what one agent sends from tx arrives in the other's rx.
    ASSERT_TRUE(a.start(port(), binding("tx", ab, "Out") + binding("rx", ba, "In")));
    ASSERT_TRUE(b.start(port(), binding("tx", ba, "Out") + binding("rx", ab, "In")));
    ASSERT_TRUE(connected(a));
    ASSERT_TRUE(connected(b));
    Watch atB(b.stream("rx"));
    Watch atA(a.stream("rx"));
    // Pushes until the other side's subscription is in place.
    auto deliver = [](Agent& from, Watch& to, std::string const& bytes) {
        // A push that comes too early is lost, so it is repeated. Looking at the last value only
        // makes extra copies harmless.
        for (int attempt = 0; attempt < 100; ++attempt) {
            from.push("tx", bytes);
            if (to.samples.waitFor(
                    [&](auto const& all) { return !all.empty() && all.back().GetString(0) == bytes; },
                    std::chrono::milliseconds(200))) {
                return true;
            }
        }
        return false;
    };
    // Six bytes each, with a zero byte in the fifth place, so text cut short at it would not
    // match.
    EXPECT_TRUE(deliver(a, atB, std::string("from\0a", 6)));
    EXPECT_TRUE(deliver(b, atA, std::string("from\0b", 6)));
}

// Goes through accepted and rejected requests and compares both the status and the full text of
// each answer, which starts with the instance name.
TEST_F(BrokerLink2Test, AddAndRemoveResourceAnswerWithTheirResultTexts)
{
    Agent a;
    a.addStream("known");
    // Starts without bindings, so any binding found at the end came from a request below. The
    // connection is not waited for, as the answers do not need it.
    auto service = a.start(port(), "");
    ASSERT_TRUE(service);
    std::string const prefix = "Link2 : ";
    // The service's own status stream is one of the built-in streams that must not be bound; its
    // path is known only at run time.
    std::string const agentStream =
        arvolt::serviceStatusStreamPath(*a.agent->getStreamRepo(), "BrokerLink2", "Link2");
    struct Case
    {
        char const* name;
        char const* method;
        std::string stream;
        std::string topic;
        int qos;
        int direction;
        bool status;
        std::string message;
    };
    // The order matters, since all cases run against one service: the two removals at the end need
    // the two accepted additions at the start. An empty topic stands for the stream's name in both
    // directions, so the last case finds the binding made by the second.
    std::vector<Case> const cases = {
        {"added", "addResource", "known", "t/known", 1, 1, true, "Success"},
        {"empty topic binds the stream's name", "addResource", "known", "", 0, 0, true, "Success"},
        {"direction 2", "addResource", "known", "t", 0, 2, false, "Undefined direction parameter used."},
        {"unknown stream", "addResource", "missing", "t", 0, 1, false, "Item 'missing' does not exist."},
        {"QoS 3", "addResource", "known", "t", 3, 1, false,
         "Wrong QoS value for input stream 'known'. Please fix the configuration, QoS = [0,1,2]."},
        {"built-in identity", "addResource", "BaseClientInfo", "t", 0, 1, false,
         "Stream 'BaseClientInfo' is a built-in stream of the agent"},
        {"built-in status", "addResource", agentStream, "t", 0, 0, false,
         "Stream '" + agentStream + "' is a built-in stream of the agent"},
        {"unknown binding", "removeResource", "known", "t/other", 0, 1, false, "Resource not found"},
        {"removed", "removeResource", "known", "t/known", 1, 1, true, "Success"},
        {"removed by its name", "removeResource", "known", "", 0, 0, true, "Success"},
    };
    for (auto const& c : cases) {
        // A fresh capture per case, so a log line from an earlier one cannot satisfy a later
        // check.
        arvolt::testsupport::ScopedCapture log(service->service().getLogger());
        auto const result = resource(a, *service, c.method, c.stream, c.topic, c.qos, c.direction);
        EXPECT_EQ(result.first, c.status) << c.name;
        EXPECT_EQ(result.second, prefix + c.message) << c.name;
        if (std::string(c.name) == "unknown stream") {
            EXPECT_TRUE(log.channel().contains("IProxy: Stream 'missing' does not exist.")) << c.name;
        }
    }
    // The accepted bindings have been removed again, and the rejected requests must not have left
    // an entry behind.
    EXPECT_EQ(count(written(*service), "<Binding "), 0u) << written(*service);

    // No input, a null input and an empty input stream.
    arvolt::HistoryStream result(a.type("methodResult"), 1);
    // Entry 1 of the answer is the error message; entry 0 is the status.
    auto latest = [&result] { return result.getLatest().GetString(1); };
    service->method("addResource").execute().withOutputParam(result).synchronously();
    EXPECT_EQ(latest(), prefix + "Input stream cannot be empty inside addResource");
    arvolt::ParamViewCollection<arvolt::HistoryStream const> detached;
    // Adds an input that has no stream behind it, which is a different case from passing no input
    // at all.
    detached.addDetached();
    service->method("removeResource")
        .execute()
        .withInputParams(detached)
        .withOutputParam(result)
        .synchronously();
    EXPECT_EQ(latest(), prefix + "Input stream null pointer in removeResource.");
    // Here the stream exists but holds no sample.
    arvolt::HistoryStream empty(a.type("addResource"), 1);
    service->method("addResource").execute().withInputParam(empty).withOutputParam(result).synchronously();
    EXPECT_EQ(latest(), prefix + "No Sample in Stream. Stream is empty.");

    // Without a result stream a failure is logged.
    arvolt::testsupport::ScopedCapture log(service->service().getLogger());
    a.call(*service, "addResource", "addResource",
           [](Sample& s) { s.Set(s.EntryId("stream_name"), "missing"); });
    EXPECT_TRUE(log.channel().contains("addResource failed: Item 'missing' does not exist."));
}

// Checks that the serialized bindings change together with the running proxies, also when two
// bindings are identical.
TEST_F(BrokerLink2Test, SavedBindingsFollowTheLiveProxies)
{
    Agent a;
    a.addStream("dup");
    // The same binding twice gives two proxies and two saved entries, so a removal must take one
    // of them and leave the other.
    auto service = a.start(port(), binding("dup", "t/dup", "Out", 1) + binding("dup", "t/dup", "Out", 1));
    ASSERT_TRUE(service);
    EXPECT_EQ(count(written(*service), "Stream=\"dup\""), 2u);
    // Another QoS removes the proxy it found, and the saved entry of that proxy.
    EXPECT_TRUE(resource(a, *service, "removeResource", "dup", "t/dup", 2, 1).first);
    EXPECT_EQ(count(written(*service), "Stream=\"dup\""), 1u) << written(*service);
    EXPECT_TRUE(resource(a, *service, "removeResource", "dup", "t/dup", 1, 1).first);
    EXPECT_EQ(count(written(*service), "Stream=\"dup\""), 0u);
    // Both are gone by now, so a third removal has nothing to find and fails.
    EXPECT_FALSE(resource(a, *service, "removeResource", "dup", "t/dup", 1, 1).first);
    EXPECT_TRUE(resource(a, *service, "addResource", "dup", "t/again", 2, 0, true).first);
    // The whole run of attributes is compared, so their order and the spelling of the values count
    // too.
    EXPECT_NE(written(*service).find(
                  "Stream=\"dup\" Topic=\"t/again\" QoS=\"2\" Retained=\"true\" Direction=\"In\""),
              std::string::npos)
        << written(*service);
}

// Removing one of two bindings must leave the topic subscribed for the other, and removing the
// last must end the subscription.
TEST_F(BrokerLink2Test, TwoInBindingsOnOneTopicShareItUntilTheLastGoes)
{
    Agent a;
    a.addStream("one");
    a.addStream("two");
    std::string const topic = uniqueId("shared");
    auto service = a.start(port(), binding("one", topic, "In") + binding("two", topic, "In"));
    ASSERT_TRUE(service);
    ASSERT_TRUE(connected(a));
    Watch one(a.stream("one"));
    Watch two(a.stream("two"));
    ASSERT_TRUE(subscribed(one, topic));
    // A probe that reached the first stream goes to the second as well, so one sample is enough to
    // show that both are bound.
    ASSERT_TRUE(two.samples.waitForCount(1));

    EXPECT_TRUE(resource(a, *service, "removeResource", "one", topic, 1, 0).first);
    // Counted after the removal, so that earlier probes do not matter.
    std::size_t const oneBefore = one.samples.values().size();
    publishWithTool(port(), topic, {"-m", "still"});
    // The arrival at the second stream shows that the topic is still subscribed; only then is the
    // first stream's unchanged count worth checking.
    ASSERT_TRUE(two.samples.waitFor([](auto const& all) { return all.back().GetString(0) == "still"; }));
    EXPECT_EQ(one.samples.values().size(), oneBefore);

    EXPECT_TRUE(resource(a, *service, "removeResource", "two", topic, 1, 0).first);
    // Once the topic is unsubscribed a probe bound again elsewhere is the only one that arrives.
    a.addStream("three");
    // The sentinel is a topic of its own below the shared one. Its subscription is requested after
    // the other's removal, so once its probes arrive the removal has had its turn.
    EXPECT_TRUE(resource(a, *service, "addResource", "three", topic + "/sentinel", 1, 0).first);
    Watch three(a.stream("three"));
    ASSERT_TRUE(subscribed(three, topic + "/sentinel"));
    std::size_t const twoBefore = two.samples.values().size();
    publishWithTool(port(), topic, {"-m", "gone"});
    // Published after "gone", so when this one has arrived, a message still delivered for the old
    // topic would be expected before it.
    publishWithTool(port(), topic + "/sentinel", {"-m", "after"});
    ASSERT_TRUE(three.samples.waitFor([](auto const& all) { return all.back().GetString(0) == "after"; }));
    EXPECT_EQ(two.samples.values().size(), twoBefore);
}

// Ties addResource to a request stream, so that pushing a sample there runs the method and puts
// its answer into a result stream.
TEST_F(BrokerLink2Test, MethodWrappersRunTheirMethodPerMatchingSample)
{
    Agent a;
    a.addStream("bound");
    auto service = a.start(port(), "");
    ASSERT_TRUE(service);
    auto* requests = static_cast<arvolt::HistoryStream*>(
        a.agent->getStreamRepo()->add("requests", new arvolt::HistoryStream(a.type("addResource"), 5)));
    auto* results = static_cast<arvolt::HistoryStream*>(
        a.agent->getStreamRepo()->add("results", new arvolt::HistoryStream(a.type("methodResult"), 5)));
    Watch answers(*results);
    arvolt::core::streamcore::StreamTypeRepository const& types = *a.agent->getStreamTypeRepo();
    {
        arvolt::testsupport::ScopedCapture log(service->service().getLogger());
        arvolt::streamSubscribe(types, service, "addResource", "requests", "", "results");
        // Registering the same method, streams and rule again must give one warning and no second
        // run; the single answer checked below confirms it.
        arvolt::streamSubscribe(types, service, "addResource", "requests", "", "results");
        EXPECT_EQ(log.channel().texts(Poco::Message::PRIO_WARNING),
                  std::vector<std::string>{"function already registered"});
    }
    auto request = [&](std::string const& stream, std::string const& topic, int direction) {
        Sample s(requests->streamType());
        s.Set(s.EntryId("stream_name"), stream);
        s.Set(s.EntryId("topic"), topic);
        s.Set(s.EntryId("direction"), 0, static_cast<unsigned char>(direction));
        requests->pushNew(s, arvolt::CallerId());
    };
    request("bound", "t/bound", 1);
    // No wait is needed: the method runs on the pushing thread, so its answer is there when the
    // push returns.
    ASSERT_EQ(answers.samples.values().size(), 1u);
    EXPECT_TRUE(answers.samples.values()[0].GetBool(0, 0));

    // Binding the stream whose notification runs the call: streamcore refuses, nothing hangs.
    request("requests", "t/requests", 1);
    ASSERT_EQ(answers.samples.values().size(), 2u);
    // The refusal comes back as an ordinary answer with a false status, not as an exception out of
    // the push.
    EXPECT_FALSE(answers.samples.values()[1].GetBool(0, 0));

    arvolt::streamSubscribe(types, service, "addResource", "requests", "direction == 0", "results");
    arvolt::streamUnsubscribe(types, service, "addResource", "requests", "");
    request("bound", "t/none", 0);
    EXPECT_EQ(answers.samples.values().size(), 2u);
}

// Two instances of one agent must use different client ids, or the broker would close the first
// session when the second connects.
TEST_F(BrokerLink2Test, ASecondInstanceOnOneBrokerConnectsUnderItsOwnId)
{
    Agent a;
    auto first = a.start(port(), "", "One");
    ASSERT_TRUE(first);
    arvolt::testsupport::CapturingChannel::Ptr capture;
    std::shared_ptr<arvolt::ServiceDescriptor> second;
    {
        Poco::Logger& logger = first->service().getLogger();
        arvolt::testsupport::ScopedCapture log(logger);
        // Started while the capture is active, so that the log entry naming its client id is
        // caught. The descriptor is declared outside the block and keeps the service alive after
        // the capture ends.
        second = a.start(port(), "", "Two");
        ASSERT_TRUE(second);
        // Both instances may share one logger; the line names the second id either way.
        EXPECT_TRUE(log.channel().contains("\"" + a.agent->getUUID() + ".Two\"")) << logger.name();
    }
    ASSERT_TRUE(connected(a, "One"));
    // The first instance's status is read again after this wait, when the second connection is up
    // and could have displaced it.
    ASSERT_TRUE(connected(a, "Two"));
    // A taken-over session would have dropped the first.
    std::string const path = arvolt::serviceStatusStreamPath(*a.agent->getStreamRepo(), "BrokerLink2", "One");
    auto const latest = a.stream(path).getLatest();
    EXPECT_TRUE(latest.GetBool(latest.EntryId("Active"), 0));
}
