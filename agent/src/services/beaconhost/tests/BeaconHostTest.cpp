/*
 * Tests BeaconHost against a real HTTP client and, where a network is needed, inside a network
 * namespace. Agent supplies the repositories and the logger, init feeds settings to the host as
 * XML, and written and request show the outcome as saved configuration and as HTTP replies. The
 * cases cover missing settings, defaults, escaping, address changes, a repeated init and slow
 * clients. In each test the Agent is declared before the host, so it outlives the host that uses
 * its logger and repositories.
 */
#include "BeaconHost.h"

#include <arvolt/httpserver/ConnectionFactory.h>
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/mockyard/NetworkNamespace.h>
#include <arvolt/mockyard/SubscriptionHelper.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/SlowPeers.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <IoT/NetworkEnvironment/NetworkEnvironmentServiceImpl.h>
#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <Poco/TemporaryFile.h>
#include <Poco/Util/XMLConfiguration.h>

#include <gtest/gtest.h>

#include <sstream>

using arvolt::testHelper::NetworkNamespace;

namespace {

// Holds what a BeaconHost needs around it. Members are built in declaration order and destroyed in
// reverse: the logger outlasts agent_, and home_ exists before agent_ takes its paths from it and
// is removed only after agent_ is gone.
class Agent
{
public:
    Agent() : agent_(home_.path("agent"), home_.path("agent.log"))
    {
        // The status stream is set up here, before any init, so that a test can subscribe to
        // status() first and count what the host writes from the start.
        arvolt::ensureServiceStatusStream(*agent_.getStreamRepo(), *agent_.getStreamTypeRepo(), "BeaconHost",
                                          "host");
    }

    arvolt::ServiceArgs args()
    {
        return {{},
                agent_.getStreamRepo(),
                agent_.getStreamTypeRepo(),
                agent_.getBundleRepo(),
                agent_.getServiceRepo(),
                agent_.getServiceFactory(),
                &captured.logger};
    }

    // init's exception text, or "".
    std::string init(arvolt::BeaconHost& host, std::string const& settings)
    {
        // The name and type match those given to ensureServiceStatusStream, so the host and
        // status() refer to the same stream.
        std::istringstream text("<Service Name=\"host\" Type=\"BeaconHost\">" + settings + "</Service>");
        arvolt::core::serialization::XmlArchive archive(text);
        try {
            host.init(archive.GetRoot(), args());
        } catch (std::exception const& e) {
            // Returned rather than rethrown, so a test can compare the text, and an unexpected
            // failure shows its reason in the assertion output.
            return e.what();
        }
        return "";
    }

    arvolt::HistoryStream& status()
    {
        return agent_.getStreamRepo()->get<arvolt::HistoryStream>(
            arvolt::serviceStatusStreamPath(*agent_.getStreamRepo(), "BeaconHost", "host"));
    }

    std::string uuid() const { return agent_.getUUID(); }

    arvolt::testsupport::CapturedLogger captured;

private:
    arvolt::testsupport::TempDir home_;
    arvolt::DummyArvolt agent_;
};

// Serializes the host into a fresh archive with the root `Service` and returns the text, so that
// whole configurations can be compared as strings.
std::string written(arvolt::BeaconHost const& host)
{
    arvolt::core::serialization::XmlArchive archive("Service");
    arvolt::core::serialization::NodeRef root = archive.GetRoot();
    host.serialize(root);
    std::ostringstream out;
    archive.Save(out);
    return out.str();
}

struct Reply
{
    int status;
    std::string body;
    std::string contentType;
};

// Opens a new session for each call, so no connection is carried over from one request to the
// next. A connection failure or time-out leaves as a Poco exception; a caller that wants to go on
// after it must catch it.
Reply request(std::string const& host, std::uint16_t port, std::string const& method, std::string const& path,
              Poco::Timespan const& timeout = Poco::Timespan(30, 0))
{
    Poco::Net::HTTPClientSession session(host, port);
    session.setTimeout(timeout);
    Poco::Net::HTTPRequest out(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(out);
    Poco::Net::HTTPResponse response;
    Reply reply{0, "", ""};
    std::istream& in = session.receiveResponse(response);
    reply.status = response.getStatus();
    reply.contentType = response.getContentType();
    Poco::StreamCopier::copyToString(in, reply.body);
    return reply;
}

// Settings fragment with just the port, so the remaining server options keep their defaults.
std::string port(std::uint16_t number)
{
    return "<HTTPServerOptions Port=\"" + std::to_string(number) + "\"/>";
}

std::string const deviceType = "urn:schemas-upnp-org:device:Collector:1";

// Runs several `ip` commands, one to a line, through a single batch file.
void ipBatch(std::string const& lines)
{
    // The file is deleted when `batch` goes out of scope, so the command has to run inside this
    // function.
    Poco::TemporaryFile batch;
    {
        // The inner block closes the stream, so all lines are on disk before `ip` opens the file.
        Poco::FileOutputStream out(batch.path());
        out << lines;
    }
    NetworkNamespace::command({"ip", "-batch", batch.path()});
}

// Both inits are expected to fail, so no network namespace is set up. The first checks the whole
// message for an absent node, the second only that the message names DeviceType when the node is
// there but empty.
TEST(BeaconHost, AMissingDeviceDescriptionStartsNothing)
{
    Agent agent;
    arvolt::BeaconHost host(agent.captured.logger);
    EXPECT_EQ(agent.init(host, ""), "Service initialization failed. Reason: SimpleUPnPServer Configuration: "
                                    "Missing `DeviceDescription` Node");
    EXPECT_NE(agent.init(host, "<DeviceDescription/>").find("DeviceType"), std::string::npos);
}

TEST(BeaconHost, WritesBackEveryDefaultAndTheResolvedIdentity)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        Agent agent;
        arvolt::BeaconHost host(agent.captured.logger);
        // The UUID and the AdvertisementPeriod are unreadable on purpose. The output below must
        // show the agent's own UUID and a period of 10 in their place, and port 8000 because no
        // HTTPServerOptions are given.
        ASSERT_EQ(
            agent.init(host,
                       "<DeviceDescription><DeviceType>" + deviceType +
                           "</DeviceType><UUID>not a uuid</UUID><AdvertisementPeriod>x</AdvertisementPeriod>"
                           "</DeviceDescription>"),
            "");
        EXPECT_EQ(
            written(host),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Service>\n"
            "  <HTTPServerOptions Port=\"8000\">\n"
            "    <SoftwareVersion/>\n    <MaxQueued>4</MaxQueued>\n"
            "    <MaxThreads>4</MaxThreads>\n    <Timeout>5</Timeout>\n    <KeepAlive>false</KeepAlive>\n"
            "    <MaxKeepAliveReq>10</MaxKeepAliveReq>\n    <KeepAliveTimeout>10</KeepAliveTimeout>\n"
            "  </HTTPServerOptions>\n"
            "  <DeviceDescription AdvertisementPeriod=\"10\" Loopback=\"true\" TimeToLive=\"5\">\n"
            "    <DeviceType>" +
                deviceType +
                "</DeviceType>\n"
                "    <FriendlyName>AV UPnP Server</FriendlyName>\n    <Manufacturer>Arvolt</Manufacturer>\n"
                "    <ManufacturerURL>http://www.arvolt.example</ManufacturerURL>\n"
                "    <UUID>" +
                agent.uuid() +
                "</UUID>\n    <ModelName>Collector</ModelName>\n"
                "    <VersionMajor>1</VersionMajor>\n    <VersionMinor>0</VersionMinor>\n"
                "    <ModelDescription/>\n"
                "  </DeviceDescription>\n</Service>\n");
        // ModelDescription is empty, so only the address part is left, ending in its semicolon.
        Reply const reply = request(NetworkNamespace::hostAddress, 8000, "GET", "/");
        EXPECT_NE(reply.body.find("<modelDescription>ipAddress=10.77.0.1;</modelDescription>"),
                  std::string::npos);
    });
}

// Asks the same server through two addresses and expects the address that was asked to come back
// in modelDescription and URLBase, whatever the path or query.
TEST(BeaconHost, EachArrivalAddressSeesItsOwnEscapedDescription)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        Agent agent;
        arvolt::BeaconHost host(agent.captured.logger);
        std::uint16_t const free = arvolt::testsupport::freePort();
        // The `&amp;` and `&lt;` are decoded when the settings are loaded, so the host holds
        // `a&b<c` and has to escape it again in its reply.
        ASSERT_EQ(
            agent.init(host, port(free) + "<DeviceDescription><DeviceType>" + deviceType +
                                 "</DeviceType><ModelDescription>restPort=1;a&amp;b&lt;c</ModelDescription>"
                                 "<FriendlyName>Tom &amp; Jerry</FriendlyName></DeviceDescription>"),
            "");
        for (std::string const address : {NetworkNamespace::hostAddress, NetworkNamespace::peerAddress}) {
            for (std::string const path : {"/", "/any/path?with=query"}) {
                Reply const reply = request(address, free, "GET", path);
                EXPECT_EQ(reply.status, 200);
                EXPECT_EQ(reply.contentType, "text/xml");
                std::istringstream in(reply.body);
                // Reading the reply with an XML parser proves that it is well formed, and gives
                // the decoded values: an unescaped `<` would fail here, and a doubly escaped `&`
                // would show up as `&amp;` below.
                Poco::AutoPtr<Poco::Util::XMLConfiguration> document(new Poco::Util::XMLConfiguration(in));
                EXPECT_EQ(document->getString("device.modelDescription"),
                          "ipAddress=" + address + ";restPort=1;a&b<c");
                EXPECT_EQ(document->getString("device.friendlyName"), "Tom & Jerry");
                EXPECT_EQ(document->getString("URLBase"), "http://" + address + ":" + std::to_string(free));
                EXPECT_EQ(document->getString("device.UDN"), "uuid:" + agent.uuid());
            }
        }
        // Methods are checked as well as paths: a POST is answered with 501, not with the
        // description.
        EXPECT_EQ(request(NetworkNamespace::hostAddress, free, "POST", "/").status, 501);
    });
}

// Follows one host through address changes on its interface. The announced list must match the
// addresses after each change, while the status is written only when the host goes from announcing
// something to announcing nothing, or back.
TEST(BeaconHost, ResponderPerAddressFollowsTheNetworkAndTheStatusTheCount)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        Agent agent;
        arvolt::SubscriptionHelper statuses(20);
        arvolt::core::streamcore::StreamSubscription const watch(
            arvolt::core::streamcore::Always(),
            Poco::delegate(&statuses, &arvolt::SubscriptionHelper::onDataStreamPushed));
        // Subscribed before init, so that the count taken afterwards includes what init itself
        // writes.
        agent.status().subscribe(watch);
        arvolt::BeaconHost host(agent.captured.logger);
        std::uint16_t const free = arvolt::testsupport::freePort();
        // One adapter exists and one does not: the unknown name must be logged, and must not keep
        // the known one from being announced.
        ASSERT_EQ(
            agent.init(host, port(free) + "<DeviceDescription><DeviceType>" + deviceType +
                                 "</DeviceType></DeviceDescription><NetworkAdapters><NetworkAdapter Name=\"" +
                                 NetworkNamespace::hostInterface +
                                 "\"/><NetworkAdapter Name=\"nothere\"/></NetworkAdapters>"),
            "");
        EXPECT_TRUE(agent.captured.channel->contains(
            "validateAdapters: There is no adapter listed with name : nothere"));
        EXPECT_EQ(host.announcedAddresses(), std::vector<std::string>{NetworkNamespace::hostAddress});
        // Baseline for the later counts, which are compared as differences from it.
        unsigned const afterInit = statuses.size();
        EXPECT_TRUE(agent.status().getLatest().GetBool(0, 0));

        // Applies the `ip` lines, then rescans and compares until the list is as expected or ten
        // seconds have passed. The comparison is of vectors, so the order of addresses counts too.
        // On failure the comma expression records the actual list and the number of log texts,
        // then yields false.
        auto const change = [&](std::string const& lines, std::vector<std::string> const& expected) {
            ipBatch(lines);
            return arvolt::testsupport::waitUntil(
                       [&] {
                           host.networkEnvironment().rescanForTesting();
                           return host.announcedAddresses() == expected;
                       },
                       std::chrono::seconds(10)) ||
                   (ADD_FAILURE() << ::testing::PrintToString(host.announcedAddresses())
                                  << agent.captured.channel->texts().size(),
                    false);
        };
        std::string const dev = std::string(" dev ") + NetworkNamespace::hostInterface + "\n";
        EXPECT_TRUE(change("addr add 10.78.0.1/24" + dev + "addr add 10.79.0.1/24" + dev,
                           {NetworkNamespace::hostAddress, "10.78.0.1", "10.79.0.1"}));
        // One address comes and one goes, so the count is three before and after. Only a
        // comparison of the addresses themselves finds this change.
        EXPECT_TRUE(change("addr add 10.80.0.1/24" + dev + "addr del 10.79.0.1/24" + dev,
                           {NetworkNamespace::hostAddress, "10.78.0.1", "10.80.0.1"}));
        EXPECT_EQ(statuses.size(), afterInit); // still active: nothing written
        // Removes the last three addresses together, which is what should turn the status to
        // false.
        EXPECT_TRUE(change("addr del 10.77.0.1/24" + dev + "addr del 10.78.0.1/24" + dev +
                               "addr del 10.80.0.1/24" + dev,
                           {}));
        // Polled, so the test does not depend on the status being written at the same moment as
        // the list changes.
        EXPECT_TRUE(
            arvolt::testsupport::waitUntil([&] { return !agent.status().getLatest().GetBool(0, 0); }));
        EXPECT_TRUE(change("addr add 10.77.0.1/24" + dev, {NetworkNamespace::hostAddress}));
        EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return agent.status().getLatest().GetBool(0, 0); }));
        // Exactly two writes since init: false when the last address went, true when the first
        // came back.
        EXPECT_EQ(statuses.size(), afterInit + 2);
        // An explicit shutdown must clear the list and leave false as the latest status, and both
        // are checked while the host still exists.
        host.shutdown();
        EXPECT_TRUE(host.announcedAddresses().empty());
        EXPECT_FALSE(agent.status().getLatest().GetBool(0, 0));
        // `agent` outlives `statuses`, so the delegate is taken off the stream before its target
        // is destroyed.
        agent.status().unsubscribe(watch);
    });
}

// There is no shutdown between the two inits, so the second has to release what the first one
// holds. The port is fixed in the settings, which means the server must come up again on the very
// same one.
TEST(BeaconHost, ASecondInitStartsAgainOnTheSamePort)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        Agent agent;
        arvolt::BeaconHost host(agent.captured.logger);
        std::uint16_t const free = arvolt::testsupport::freePort();
        std::string const settings =
            port(free) + "<DeviceDescription><DeviceType>" + deviceType +
            "</DeviceType></DeviceDescription><NetworkAdapters><NetworkAdapter Name=\"" +
            NetworkNamespace::hostInterface + "\"/></NetworkAdapters>";
        ASSERT_EQ(agent.init(host, settings), "");
        std::string const first = written(host);
        ASSERT_EQ(agent.init(host, settings), "");
        // Equal text shows that nothing from the first init was added to or doubled in the
        // configuration. The checks below show that the address is announced once and the server
        // still answers.
        EXPECT_EQ(written(host), first);
        EXPECT_EQ(host.announcedAddresses(), std::vector<std::string>{NetworkNamespace::hostAddress});
        EXPECT_EQ(request(NetworkNamespace::hostAddress, free, "GET", "/").status, 200);
    });
}

// Peers on every thread of the server's pool, silent or trickling a header: each is closed once its
// header is late, and a normal request is answered within the header time-out and two seconds.
TEST(BeaconHost, SlowPeersOnEveryThreadDelayANormalRequestOnlyByTheHeaderTimeout)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        Agent agent;
        arvolt::BeaconHost host(agent.captured.logger);
        std::uint16_t const free = arvolt::testsupport::freePort();
        ASSERT_EQ(agent.init(host, port(free) + "<DeviceDescription><DeviceType>" + deviceType +
                                       "</DeviceType></DeviceDescription>"),
                  "");
        // Header time-out in whole seconds plus two: a time-out of 5 s, for example, would give 7
        // s. It is the client session's time-out, so a late answer shows up as an exception.
        Poco::Timespan const patience(
            std::chrono::duration_cast<std::chrono::seconds>(arvolt::ConnectionFactory::headerTimeout)
                    .count() +
                2,
            0);
        // The empty text stands for peers that send nothing. The other begins a valid request but
        // has no blank line to end its header, so the server never sees a complete one.
        for (std::string const trickle : {"", "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: "}) {
            SCOPED_TRACE(trickle.empty() ? "idle" : "trickling");
            // As many as the pool has threads.
            arvolt::testsupport::SlowPeers const peers(NetworkNamespace::hostAddress, free, 4, trickle);
            try {
                EXPECT_EQ(request(NetworkNamespace::hostAddress, free, "GET", "/", patience).status, 200);
            } catch (Poco::Exception const& e) {
                // Recorded instead of thrown, so the check on closed peers and the next round
                // still run.
                ADD_FAILURE() << "no answer within " << patience.totalSeconds() << " s: " << e.displayText();
            }
            // An answered request alone could mean that one thread came free; this requires that
            // all the slow peers have been dropped.
            EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return peers.closed() == peers.count(); }))
                << peers.closed() << " of " << peers.count() << " closed";
        }
    });
}

} // namespace
