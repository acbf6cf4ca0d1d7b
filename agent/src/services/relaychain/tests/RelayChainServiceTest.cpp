/*
 * Runs complete relay services in an agent, with each test inside its own call of
 * NetworkNamespace::run. Collector tests send real HTTP requests to the children a relay has made
 * and watch the local stream for the result. Sender tests go the other way: they push
 * announcements into the discovery stream by hand, push local samples and look at the requests
 * that reach a capturing server. The role test in between checks which children each configuration
 * creates. An agent must have the bundles of the child types a test expects, and leaving one out
 * is itself used as a test case.
 */
#include "RelayAgent.h"
#include "RelayChain.h"

#include <arvolt/mockyard/NetworkNamespace.h>
#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/Programs.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

namespace {

using arvolt::testHelper::NetworkNamespace;
using relaytest::RelayAgent;
using relaytest::relayXml;

std::string const host = NetworkNamespace::hostAddress;

// The status stays 0 until a response has been read.
struct Reply
{
    int status = 0;
    std::string body;
};

// Sends one request over its own connection and reads the whole answer. A failure to connect comes
// out as an exception, which one test uses to show that no server is left on a port.
Reply request(std::uint16_t port, std::string const& method, std::string const& uri,
              std::string const& body = "", bool relayForm = false)
{
    Poco::Net::HTTPClientSession session(host, port);
    session.setTimeout(Poco::Timespan(30, 0));
    Poco::Net::HTTPRequest head(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
    // Marks the body as a serialized sample, as produced by bytesOf().
    if (relayForm) {
        head.set("X-AV-V1", "true");
    }
    // The length is counted in bytes, and writing a std::string sends all of them, so zero bytes
    // in a serialized sample do not cut the body short.
    head.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(head) << body;
    Poco::Net::HTTPResponse response;
    Reply reply;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), reply.body);
    // The response object is filled by receiveResponse(), so the status can be taken only after
    // that call.
    reply.status = response.getStatus();
    return reply;
}

// Sets the value but no label, since the tests compare only the value that arrives.
std::string bytesOf(RelayAgent const& agent, int value)
{
    arvolt::core::streamcore::Sample sample(agent.reading);
    sample.Set(0, 0, value);
    std::vector<unsigned char> bytes;
    sample.Serialize(bytes);
    return std::string(bytes.begin(), bytes.end());
}

// Two loopback ports free at the moment, not the same one.
std::pair<std::uint16_t, std::uint16_t> twoPorts()
{
    // This socket keeps the first port occupied while the second is chosen, so the two must
    // differ. It closes on return, which frees the port for the relay.
    Poco::Net::ServerSocket first(arvolt::testsupport::freePort());
    std::uint16_t const second = arvolt::testsupport::freePort();
    return {first.address().port(), second};
}

std::string collectorOptions(std::uint16_t rest, std::uint16_t upnp)
{
    return "<CollectorOptions><RestPort>" + std::to_string(rest) + "</RestPort><UpnpPort>" +
           std::to_string(upnp) + "</UpnpPort></CollectorOptions>";
}

TEST(RelayChainCollector, MakesItsChildrenStaysInactiveAndInitialisesThemAgainOnTheSamePorts)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        RelayAgent agent({WEBGATE_BUNDLE, BEACONHOST_BUNDLE, RELAYCHAIN_BUNDLE});
        auto& target = agent.addStream("A.B");
        // Watching starts before the relay exists, so that no sample it delivers can be missed.
        auto& arrived = agent.watch(target);
        auto const ports = twoPorts();
        std::string const xml = relayXml("R1", true, "A.B", collectorOptions(ports.first, ports.second));
        ASSERT_EQ(agent.init(xml), "");
        auto const webGate = agent.service("R1_WebGate");
        auto const announcer = agent.service("R1_UpnpServer");
        ASSERT_NE(webGate, nullptr);
        ASSERT_NE(announcer, nullptr);
        EXPECT_FALSE(agent.exists("R1_UpnpDiscoveryInstance"));
        // The status must have been published and say inactive; active() alone would also give
        // false for an empty stream.
        EXPECT_FALSE(agent.status("R1").empty());
        EXPECT_FALSE(agent.active("R1"));

        // Proves that both children work: the announcer's description must name the stream API's
        // port, and a sample sent to that port must reach the local stream. The stream A.B is
        // addressed as /A/B in the path. The value is read right after the reply, without waiting,
        // so the sample has to be in the stream before the reply is sent.
        auto const check = [&](int value) {
            Reply const description = request(ports.second, "GET", "/");
            EXPECT_EQ(description.status, 200);
            EXPECT_NE(description.body.find("restPort=" + std::to_string(ports.first) + ";resource=A.B"),
                      std::string::npos)
                << description.body;
            EXPECT_NE(description.body.find("DaduruzCollectorAutodiscovery"), std::string::npos);
            EXPECT_EQ(request(ports.first, "PATCH", "/api/Streams/A/B", bytesOf(agent, value), true).status,
                      200);
            EXPECT_EQ(RelayAgent::values(arrived).back(), value);
        };
        check(1);
        // The name now exists, so this initialises the running relay again. Equal pointers show
        // that the children were kept, and the next check that they still serve on the same ports.
        ASSERT_EQ(agent.init(xml), "");
        EXPECT_EQ(agent.service("R1_WebGate"), webGate);
        EXPECT_EQ(agent.service("R1_UpnpServer"), announcer);
        EXPECT_FALSE(agent.active("R1"));
        check(2);
        // The relay's shutdown leaves its children running.
        agent.service("R1")->shutdown();
        // A new value is used for every check, so an earlier sample cannot make a later one pass.
        check(3);
    });
}

TEST(RelayChainCollector, AChildThatCannotStartFailsTheInitWithItsReason)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        RelayAgent agent({WEBGATE_BUNDLE, BEACONHOST_BUNDLE, RELAYCHAIN_BUNDLE});
        agent.addStream("A.B");
        // Bound without address or port sharing, so that no server can bind it as well.
        Poco::Net::ServerSocket taken;
        taken.bind(Poco::Net::SocketAddress("0.0.0.0", arvolt::testsupport::freePort()), false, false);
        taken.listen();
        std::uint16_t const free = arvolt::testsupport::freePort();
        std::uint16_t const busy = taken.address().port();

        // The stream API is started first. Its port is the busy one, so the announcer must not
        // have been made at all.
        EXPECT_EQ(
            agent.init(relayXml("R2", true, "A.B", collectorOptions(busy, free))),
            "Service initialization failed. Reason: RelayChainCollector::WebGate Initialization Failed");
        EXPECT_TRUE(agent.capture.channel().contains("RelayChainCollector:startServiceR2_WebGate failed : "));
        EXPECT_FALSE(agent.exists("R2_UpnpServer"));

        // With the ports exchanged the stream API starts and the announcer fails, which tests the
        // clean-up of a child that was already running. The free port can be used again because R2
        // never got as far as its announcer.
        EXPECT_EQ(
            agent.init(relayXml("R3", true, "A.B", collectorOptions(free, busy))),
            "Service initialization failed. Reason: RelayChainCollector::UPnP server Service Initialization "
            "Failed");
        EXPECT_TRUE(
            agent.capture.channel().contains("RelayChainCollector:startServiceR3_UpnpServer failed : "));
        // The stream API made before the announcer failed is shut down again.
        EXPECT_ANY_THROW(request(free, "GET", "/api/Streams"));
        // A relay whose first initialisation failed must not remain in the repository.
        EXPECT_FALSE(agent.exists("R3"));
    });
}

TEST(RelayChainRole, OnlyHhdWithCollectorTrueMakesACollector)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        RelayAgent agent({WEBGATE_BUNDLE, BEACONHOST_BUNDLE, BEACONSCAN_BUNDLE, RELAYCHAIN_BUNDLE});
        agent.addStream("A.B");
        auto const ports = twoPorts();
        struct Case
        {
            char const* name;
            char const* hierarchy;
            char const* collector; // "" for no key
            bool isCollector;
        };
        // The collector comes last, so the senders are checked before any announcer exists and
        // cannot have been activated by one. S3 shows that the hierarchy is compared with regard
        // to case, S4 that Collector true is not enough without HHD. All rows can share two ports
        // because only C1 opens servers on them.
        for (Case const& c : {Case{"S1", "HHD", "", false}, Case{"S2", "HHD", "false", false},
                              Case{"S3", "hhd", "true", false}, Case{"S4", "LHD", "true", false},
                              Case{"C1", "HHD", "true", true}}) {
            // An empty string leaves the element out, which is a different case from the explicit
            // false in S2.
            std::string const collector =
                *c.collector ? std::string("<Collector>") + c.collector + "</Collector>" : std::string();
            std::string const xml = std::string("<Service Name=\"") + c.name +
                                    "\" Type=\"RelayChain\"><ServiceData><DeviceHierarchy>" + c.hierarchy +
                                    "</DeviceHierarchy><Resource>A.B</Resource></ServiceData>" + collector +
                                    collectorOptions(ports.first, ports.second) + "</Service>";
            ASSERT_EQ(agent.init(xml), "") << c.name;
            // The two children exclude each other: a collector has the stream API and no
            // discovery, a sender the reverse.
            EXPECT_EQ(agent.exists(std::string(c.name) + "_WebGate"), c.isCollector) << c.name;
            EXPECT_EQ(agent.exists(std::string(c.name) + "_UpnpDiscoveryInstance"), !c.isCollector) << c.name;
            EXPECT_FALSE(agent.active(c.name)) << c.name;
        }
    });
}

// A sender with the discovery stream in the test's hand: announcements are pushed by the test.
class SenderAgent
{
public:
    // The agent must be declared before local, because the reference comes from a stream added to
    // that agent.
    SenderAgent() : agent({BEACONSCAN_BUNDLE, RELAYCHAIN_BUNDLE}), local(agent.addStream("Line1.Temp")) {}

    std::string start(std::string const& name,
                      std::string const& options = "<SenderOptions RetryInterval=\"0\"/>")
    {
        return agent.init(relayXml(name, false, "Line1.Temp", options));
    }
    // The stream belongs to the discovery child, so it can be fetched only after the relay or the
    // test has created that service.
    arvolt::HistoryStream& discovery(std::string const& name)
    {
        return agent.streams().get<arvolt::HistoryStream>(name + "_UpnpDiscoveryInstance.data");
    }
    // Builds the sample from the stream's own type and puts the whole announcement into its first
    // field.
    void announce(std::string const& name, std::string const& text)
    {
        auto& data = discovery(name);
        arvolt::core::streamcore::Sample sample(data.streamType());
        sample.Set(0, text);
        data.pushNew(sample, arvolt::CallerId());
    }
    static std::string text(std::uint16_t port, std::string const& resource = "X.Y")
    {
        return "ipAddress=127.0.0.1;restPort=" + std::to_string(port) + ";resource=" + resource;
    }

    RelayAgent agent;
    arvolt::HistoryStream& local;
};

TEST(RelayChainSender, AHeldAnnouncementConfiguresItDuringStartWithoutAnySubscription)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        SenderAgent sender;
        arvolt::testsupport::CapturingHttpServer server;
        server.answer(200, "");
        // The same service a sender named R1 would create for itself. Made beforehand, it lets the
        // stream hold an announcement before the sender starts.
        std::string const discovery =
            "<?xml version='1.0' encoding='UTF-8'?><Service Name='R1_UpnpDiscoveryInstance' "
            "Type='BeaconScan'>"
            "<SimpleUPnPDiscovery DeviceType='urn:schemas-upnp-org:device:DaduruzCollectorAutodiscovery:1'/>"
            "</Service>";
        ASSERT_EQ(sender.agent.init(discovery), "");
        sender.announce("R1", SenderAgent::text(server.port()));
        ASSERT_EQ(sender.start("R1"), "");
        // Checked without waiting: the sender must have used the held announcement before its
        // initialisation returned.
        EXPECT_TRUE(sender.agent.active("R1"));
        EXPECT_FALSE(sender.discovery("R1").hasSubscriptions());
        sender.agent.push(sender.local, 5);
        // The path comes from the announced X.Y, not from the local stream's name.
        EXPECT_EQ(server.onlyRequest().target, "/api/Streams/X/Y");
    });
}

TEST(RelayChainSender, TakesTheFirstAnnouncementOnlyWhateverItsConfigurationGave)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        SenderAgent sender;
        arvolt::testsupport::CapturingHttpServer first;
        arvolt::testsupport::CapturingHttpServer second;
        first.answer(200, "");
        second.answer(200, "");

        ASSERT_EQ(sender.start("R1"), "");
        EXPECT_FALSE(sender.agent.active("R1"));
        // With nothing announced yet, the sender waits for the first sample by subscribing to the
        // discovery stream.
        EXPECT_TRUE(sender.discovery("R1").hasSubscriptions());
        // Both announcements are usable and follow each other at once, so the second may arrive
        // before the subscription is gone and must still be ignored.
        sender.announce("R1", SenderAgent::text(first.port()));
        sender.announce("R1", SenderAgent::text(second.port()));
        // The subscription may be removed some time after the announcement, hence the polling.
        EXPECT_TRUE(
            arvolt::testsupport::waitUntil([&] { return !sender.discovery("R1").hasSubscriptions(); }));
        EXPECT_TRUE(sender.agent.active("R1"));
        sender.agent.push(sender.local, 1);
        EXPECT_EQ(first.requests().size(), 1u);
        EXPECT_TRUE(second.requests().empty());

        // A first text that cannot be used leaves the sender unconfigured for good.
        ASSERT_EQ(sender.start("R2"), "");
        // The port 99999999999 does not fit into 32 bits, let alone into the 16 of a port number.
        // The usable text that follows must not rescue the sender.
        sender.announce("R2", "ipAddress=127.0.0.1;restPort=99999999999;resource=X.Y");
        sender.announce("R2", SenderAgent::text(second.port()));
        EXPECT_TRUE(
            arvolt::testsupport::waitUntil([&] { return !sender.discovery("R2").hasSubscriptions(); }));
        EXPECT_TRUE(
            sender.agent.capture.channel().contains("RelayChainSender:Subscribing to resources failed : "));
        EXPECT_FALSE(sender.agent.active("R2"));
        // Forgets the request from the earlier push, so that the count below covers only the
        // sample with value 2.
        first.clear();
        sender.agent.push(sender.local, 2);
        EXPECT_TRUE(second.requests().empty());
        EXPECT_EQ(first.requests().size(), 1u) << "R1 still sends";

        // Shut down, neither sends any more.
        sender.agent.service("R1")->shutdown();
        sender.agent.service("R2")->shutdown();
        first.clear();
        sender.agent.push(sender.local, 3);
        EXPECT_TRUE(first.requests().empty());
        // Both senders must have left the local stream, while R1's discovery service outlives the
        // relay that made it.
        EXPECT_FALSE(sender.local.hasSubscriptions());
        EXPECT_TRUE(sender.agent.exists("R1_UpnpDiscoveryInstance"));
    });
}

TEST(RelayChainSender, ADiscoveryServiceThatCannotStartFailsTheInit)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        // No discovery bundle: its type is unknown to the service factory.
        RelayAgent agent({RELAYCHAIN_BUNDLE});
        agent.addStream("Line1.Temp");
        // The exception carries the general reason; the name of the discovery service appears in
        // the log entry checked next.
        EXPECT_EQ(agent.init(relayXml("R1", false, "Line1.Temp", "")),
                  "Service initialization failed. Reason: RelayChainSender:Unable to initialize UPnP "
                  "discovery service");
        EXPECT_TRUE(agent.capture.channel().contains(
            "RelayChainSender:Initializing R1_UpnpDiscoveryInstance failed : "));
    });
}

} // namespace
