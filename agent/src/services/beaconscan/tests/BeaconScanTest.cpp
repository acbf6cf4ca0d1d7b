/*
 * Checks the scanner from its parts up to its whole path: MAC texts, description XML, the option
 * round trip, the shared "http" scheme, and then announcements that cross between two network
 * hosts. Agent gives the services their repositories and a logger whose lines can be asserted;
 * Announcer sends hand-made NOTIFY messages, and DescriptionServer answers the fetches that these
 * set off. Listeners react at their own time, so the tests wait for a log line or a sample. A
 * listener on the peer is started and shut down inside onPeer.
 */
#include "BeaconScan.h"
#include "BeaconHost.h"
#include "BeaconScanPrivate.h"
#include "DescriptionFetcher.h"
#include "DescriptionReader.h"
#include "DeviceDescription.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/mockyard/NetworkNamespace.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MulticastSocket.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/NumberFormatter.h>
#include <Poco/UPnP/SSDP/SSDPResponder.h>
#include <Poco/URIStreamOpener.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

using arvolt::testHelper::NetworkNamespace;

namespace {

// The announcer's settings, the listeners' options and the hand-made NOTIFY all use this one text,
// because a listener takes an announcement only when the type matches exactly, letter case
// included.
std::string const deviceType = "urn:schemas-upnp-org:device:Collector:1";

// What the services of one test run in. They are built with its logger and write to its streams,
// so a test declares its Agent before them and it is destroyed after them.
class Agent
{
public:
    Agent() : agent_(home_.path("agent"), home_.path("agent.log"))
    {
        // No bundle is installed here, so the stream type and the announcer's status stream are
        // set up by hand. The status stream is made for the name "host", which is why the tests
        // give their announcer that name.
        arvolt::SimpleUPnPDiscoveryStreamTypeManager().add(
            arvolt::addStreamTypeGroup("BeaconScan", *agent_.getStreamTypeRepo()));
        arvolt::ensureServiceStatusStream(*agent_.getStreamRepo(), *agent_.getStreamTypeRepo(), "BeaconHost",
                                          "host");
    }

    // The logger handed over is the capturing one and not the agent's own; otherwise assertions on
    // captured.channel would miss what the services log through it.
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
    template <class S>
    std::string init(S& service, std::string const& name, std::string const& type,
                     std::string const& settings)
    {
        // The service's group goes in ahead of init. The same name may come here again, as
        // "second" does in the scheme test.
        agent_.getStreamRepo()->AddGroup(name);
        std::istringstream text("<Service Name=\"" + name + "\" Type=\"" + type + "\">" + settings +
                                "</Service>");
        arvolt::core::serialization::XmlArchive archive(text);
        // Only init is inside the try: settings that are not well-formed XML throw out of the
        // helper and fail the test, instead of passing for a refusal by the service.
        try {
            service.init(archive.GetRoot(), args());
        } catch (std::exception const& e) {
            return e.what();
        }
        return "";
    }

    std::string listen(arvolt::BeaconScan& scan, std::string const& name, std::string const& options)
    {
        return init(scan, name, "BeaconScan", "<SimpleUPnPDiscovery " + options + "/>");
    }

    arvolt::HistoryStream& data(std::string const& name)
    {
        return agent_.getStreamRepo()->get<arvolt::HistoryStream>(name + ".data");
    }

    // Copies the text of each sample, so that a test can compare the whole content in one step or
    // take back() as the newest value.
    std::vector<std::string> values(std::string const& name)
    {
        std::vector<std::string> texts;
        for (auto const& sample : data(name).getAll()) {
            texts.push_back(sample.GetString(0));
        }
        return texts;
    }

    arvolt::testsupport::CapturedLogger captured;

private:
    // The order of the members counts: the directory has to exist before the agent is built on
    // paths inside it, and as members are destroyed in reverse, it is removed only after the agent
    // has gone.
    arvolt::testsupport::TempDir home_;
    arvolt::DummyArvolt agent_;
};

// Serializes into an otherwise empty "Service" root, so the returned text holds nothing but what
// the scanner itself wrote.
std::string written(arvolt::BeaconScan const& scan)
{
    arvolt::core::serialization::XmlArchive archive("Service");
    arvolt::core::serialization::NodeRef root = archive.GetRoot();
    scan.serialize(root);
    std::ostringstream out;
    archive.Save(out);
    return out.str();
}

// The description is put into the XML as it is, so the caller escapes it: "a&amp;b&lt;c" reaches
// the announcer as "a&b<c". The short period lets a test see a renewal within its wait.
std::string hostSettings(std::uint16_t port, std::string const& modelDescription)
{
    return "<HTTPServerOptions Port=\"" + std::to_string(port) +
           "\"/><DeviceDescription AdvertisementPeriod=\"2\">" + "<DeviceType>" + deviceType +
           "</DeviceType><ModelDescription>" + modelDescription + "</ModelDescription></DeviceDescription>";
}

TEST(BeaconScanMac, SixGroupsAreReadAndWrittenInUpperCaseWithoutLeadingZeros)
{
    struct Case
    {
        char const* text;
        char const* written; // "" when ignored
    };
    // Both separators give the same bytes. "zz" has no hexadecimal digit and counts as 0; "1ff" is
    // 511, of which one byte keeps the low eight bits, 255 or FF. Five or seven groups give null,
    // shown here as "".
    Case const cases[] = {{"0a:1b:00:ff:3c:4d", "A:1B:0:FF:3C:4D"},
                          {"0a-1b-00-ff-3c-4d", "A:1B:0:FF:3C:4D"},
                          {" 1 : 2 :3:4:5:zz", "1:2:3:4:5:0"},
                          {"1ff:2:3:4:5:6", "FF:2:3:4:5:6"},
                          {"0a:1b:00:ff:3c", ""},
                          {"0a:1b:00:ff:3c:4d:5e", ""}};
    for (Case const& c : cases) {
        auto const bytes = arvolt::parseMacAddress(c.text);
        EXPECT_EQ(bytes.isNull() ? std::string() : arvolt::formatMacAddress(bytes.value()), c.written)
            << c.text;
    }
}

// The description comes from anyone on the network: a "${...}" in it is text, not a reference to
// another field of the document.
TEST(BeaconScanDescription, TheModelDescriptionIsReadAsTheHostWroteIt)
{
    // A whole reference, one inside other text, one that is never closed and stray dollar signs:
    // each goes through the announcer's own writer and has to come back unchanged behind the
    // address that the writer adds.
    for (char const* text : {"restPort=1", "${URLBase}", "a${device.modelName}b", "open ${brace", "$${}$"}) {
        arvolt::SimpleUPnPServerOptions::DeviceDescription description;
        description.ModelDescription = std::string(text);
        std::istringstream document(
            arvolt::SimpleUPnPServerOptions::describe(description, "10.77.0.1:8000", "10.77.0.1"));
        EXPECT_EQ(arvolt::readModelDescription(document, "http://10.77.0.1:8000"),
                  std::string("ipAddress=10.77.0.1;") + text);
    }
}

TEST(BeaconScan, ReadsItsOptionsAndWritesThemBack)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        Agent agent;
        auto const veth = Poco::Net::NetworkInterface::forName(NetworkNamespace::hostInterface);
        std::string mac;
        // The address is taken from the real interface, because the options have to agree with an
        // adapter that exists. Two lower-case digits for each byte make the input differ from the
        // form that is written back.
        for (unsigned char byte : veth.macAddress()) {
            char part[4];
            std::snprintf(part, sizeof(part), "%02x", byte);
            mac += (mac.empty() ? "" : ":") + std::string(part);
        }
        arvolt::BeaconScan scan(agent.captured.logger);
        // NetworkAdapterName is accepted as another name for NetworkInterfaceName, which is the
        // one written back. "maybe" and "x" are no valid values, yet init succeeds and they come
        // back as "true" and "1".
        ASSERT_EQ(agent.listen(scan, "scan",
                               "DeviceType=\"" + deviceType + "\" NetworkAdapterName=\"" +
                                   NetworkNamespace::hostInterface +
                                   "\" IPAddress=\"10.77.0.1\" MACAddress=\"" + mac +
                                   "\" Loopback=\"maybe\" TimeToLive=\"x\" SendBufferSize=\"65536\""),
                  "");
        std::string upper;
        for (unsigned char byte : veth.macAddress()) {
            upper +=
                (upper.empty() ? "" : ":") + Poco::NumberFormatter::formatHex(static_cast<unsigned>(byte));
        }
        // The whole document is compared, so the order of the attributes counts too, and options
        // that were not given, such as ReceiveBufferSize, must be absent.
        EXPECT_EQ(
            written(scan),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Service>\n  <SimpleUPnPDiscovery DeviceType=\"" +
                deviceType + "\" NetworkInterfaceName=\"veth-host\" IPAddress=\"10.77.0.1\" MACAddress=\"" +
                upper + "\" Loopback=\"true\" TimeToLive=\"1\" SendBufferSize=\"65536\"/>\n</Service>\n");
        // An interface that is named but not found makes init throw, and the reason is logged as
        // well.
        arvolt::BeaconScan other(agent.captured.logger);
        EXPECT_EQ(agent.listen(other, "other", "DeviceType=\"x\" NetworkInterfaceName=\"nothere\""),
                  "Interface not found");
        EXPECT_TRUE(agent.captured.channel->contains("No configured Ethernet interface found"));
        // A MAC address of five groups is dropped as if it had not been given: init goes through
        // and nothing of it is written back.
        arvolt::BeaconScan five(agent.captured.logger);
        EXPECT_EQ(agent.listen(five, "five", "DeviceType=\"x\" MACAddress=\"01:02:03:04:05\""), "");
        EXPECT_EQ(written(five).find("MACAddress"), std::string::npos);
    });
}

TEST(BeaconScan, TheHttpSchemeStaysUntilItsLastUserGoes)
{
    NetworkNamespace::run(NetworkNamespace::OneHost, [](NetworkNamespace&) {
        Agent agent;
        auto& opener = Poco::URIStreamOpener::defaultOpener();
        // The opener belongs to the whole process. Were "http" registered already, the scanners
        // would leave it in place at the end and the last expectation could not hold.
        ASSERT_FALSE(opener.supportsScheme("http"));
        arvolt::BeaconScan first(agent.captured.logger);
        arvolt::BeaconScan second(agent.captured.logger);
        ASSERT_EQ(agent.listen(first, "first", "DeviceType=\"x\""), "");
        ASSERT_EQ(agent.listen(second, "second", "DeviceType=\"x\""), "");
        // The second listener finds the handler that the first one registered, and says so in the
        // log.
        EXPECT_TRUE(agent.captured.channel->contains("registered already"));
        // The count is 2 here and must stay 2. If the repeated init raised it to 3, the two
        // shutdowns would leave 1 and the scheme would remain.
        ASSERT_EQ(agent.listen(second, "second", "DeviceType=\"x\""), ""); // a second init holds it once
        first.shutdown();
        EXPECT_TRUE(opener.supportsScheme("http"));
        second.shutdown();
        EXPECT_FALSE(opener.supportsScheme("http"));
    });
}

TEST(BeaconScan, HearsTheAnnouncerOnTheOtherHostAndPublishesItsDescription)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        Agent agent;
        arvolt::BeaconHost host(agent.captured.logger);
        std::uint16_t const port = arvolt::testsupport::freePort();
        // The announcer runs on the host side and the listeners on the peer, so each announcement
        // and each fetch has to cross the network pair.
        ASSERT_EQ(agent.init(host, "host", "BeaconHost", hostSettings(port, "restPort=1;a&amp;b&lt;c")), "");
        arvolt::BeaconScan scan(agent.captured.logger);
        arvolt::BeaconScan upperCase(agent.captured.logger);
        arvolt::BeaconScan service(agent.captured.logger);
        arvolt::BeaconScan unknown(agent.captured.logger);
        // Only the first listener asks for the announced type. The other three each differ from it
        // in one place: the case of "URN", "service" for "device", and "Other" for "Collector".
        net.onPeer([&] {
            ASSERT_EQ(agent.listen(scan, "scan", "DeviceType=\"" + deviceType + "\""), "");
            ASSERT_EQ(
                agent.listen(upperCase, "upper", "DeviceType=\"URN:schemas-upnp-org:device:Collector:1\""),
                "");
            ASSERT_EQ(
                agent.listen(service, "service", "DeviceType=\"urn:schemas-upnp-org:service:Collector:1\""),
                "");
            ASSERT_EQ(agent.listen(unknown, "unknown", "DeviceType=\"urn:schemas-upnp-org:device:Other:1\""),
                      "");
        });
        std::string const expected = "ipAddress=10.77.0.1;restPort=1;a&b<c";
        // The first sample and a renewal: the other listeners heard both as well.
        std::string const found =
            "Found Simple UPnp Discovery device at http://10.77.0.1:" + std::to_string(port);
        // The log line and the sample are separate conditions, as the sample may follow the line a
        // little later.
        EXPECT_TRUE(arvolt::testsupport::waitUntil([&] {
            auto const texts = agent.captured.channel->texts();
            return std::count_if(texts.begin(), texts.end(),
                                 [&](std::string const& text) { return text == found; }) >= 2 &&
                   !agent.values("scan").empty();
        }));
        EXPECT_EQ(agent.values("scan").back(), expected);
        // With two announcements heard, an empty stream means that the listener turned the type
        // down, not that the test looked too early.
        for (char const* other : {"upper", "service", "unknown"}) {
            EXPECT_TRUE(agent.values(other).empty()) << other;
        }
        net.onPeer([&] {
            scan.shutdown();
            upperCase.shutdown();
            service.shutdown();
            unknown.shutdown();
        });
    });
}

// Sends NOTIFY messages of the looked-for type from the host's end of the pair.
class Announcer
{
public:
    // Port 0 lets the system choose the sending port. The bound address is what the listener sees
    // as the sender, and thus the only host it accepts in a location.
    Announcer()
        : sender_(Poco::Net::SocketAddress(NetworkNamespace::hostAddress, 0), true),
          group_(Poco::UPnP::SSDP::SSDPResponder::groupAddress(),
                 Poco::UPnP::SSDP::SSDPResponder::MULTICAST_PORT)
    {
        // Multicast leaves through the interface set here; otherwise the routing table would
        // choose one.
        sender_.setInterface(Poco::Net::NetworkInterface::forName(NetworkNamespace::hostInterface));
    }

    // Announces the location again and again until the listener logged `seen`.
    bool announce(Agent& agent, std::string const& location, std::string const& seen)
    {
        // A NOTIFY is a header block in HTTP form, closed by an empty line. NT carries the type
        // that listeners compare with theirs, and LOCATION is the part that the tests vary.
        std::string const text =
            "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=10\r\nLOCATION: " +
            location + "\r\nNT: " + deviceType + "\r\nNTS: ssdp:alive\r\nUSN: uuid:x::" + deviceType +
            "\r\n\r\n";
        // UDP reports no delivery, so each round sends the message again and then watches the log
        // for 200 ms before the next one.
        return arvolt::testsupport::waitUntil([&] {
            sender_.sendTo(text.data(), static_cast<int>(text.size()), group_);
            return agent.captured.channel->waitFor(seen, std::chrono::milliseconds(200));
        });
    }

private:
    Poco::Net::MulticastSocket sender_;
    Poco::Net::SocketAddress group_;
};

TEST(BeaconScan, RefusesLocationsOffTheSenderOrNotHttpAndGoesOn)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        Agent agent;
        arvolt::BeaconScan scan(agent.captured.logger);
        net.onPeer([&] { ASSERT_EQ(agent.listen(scan, "scan", "DeviceType=\"" + deviceType + "\""), ""); });
        Announcer announcer;
        // The first names another host than the sender 10.77.0.1. The last has the right host, so
        // only its scheme can be the reason to refuse it.
        for (std::string const location :
             {"http://10.77.0.2:8000/", "file:///etc/passwd", "https://10.77.0.1:8000/"}) {
            EXPECT_TRUE(announcer.announce(agent, location, location)) << location;
        }
        for (auto const& text : agent.captured.channel->texts(Poco::Message::PRIO_WARNING)) {
            EXPECT_NE(text.find("Ignored the device at"), std::string::npos) << text;
        }
        // One warning for each of the three locations, and no sample from any of them.
        EXPECT_EQ(agent.captured.channel->texts(Poco::Message::PRIO_WARNING).size(), 3u);
        EXPECT_TRUE(agent.values("scan").empty());

        // The real announcer starts only now, because its samples would fill the stream that was
        // just required to be empty. That it is heard shows the listener outlived the refusals.
        arvolt::BeaconHost host(agent.captured.logger);
        std::uint16_t const port = arvolt::testsupport::freePort();
        ASSERT_EQ(agent.init(host, "host", "BeaconHost", hostSettings(port, "")), "");
        EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return !agent.values("scan").empty(); }));
        // An empty model description leaves only the address that the announcer puts in front.
        EXPECT_EQ(agent.values("scan").back(), "ipAddress=10.77.0.1;");
        net.onPeer([&] { scan.shutdown(); });
    });
}

// A device description with the given modelDescription, padded with a comment to `size` bytes when
// that is longer.
std::string description(std::string const& modelDescription, std::size_t size = 0)
{
    std::string const head = "<?xml version=\"1.0\"?><root><device><modelDescription>" + modelDescription +
                             "</modelDescription></device>";
    std::string const tail = "</root>";
    // The comment's own seven characters count as part of the frame, so the padded text has
    // exactly `size` bytes. For "at-the-limit" the frame is 107, and a size of 262144 takes 262037
    // times "x". A size no larger than the frame adds no comment at all.
    std::size_t const frame = head.size() + tail.size() + std::string("<!---->").size();
    std::string const padding = size > frame ? "<!--" + std::string(size - frame, 'x') + "-->" : "";
    return head + padding + tail;
}

// An HTTP server on one address whose answer to each path is written by a function.
class DescriptionServer
{
public:
    using Answer = std::function<void(Poco::Net::HTTPServerResponse&)>;

    // Port 0 takes any free port, and url() reads the real one from the socket. The server takes
    // over the factory and the parameters created here.
    DescriptionServer(std::string const& address, std::map<std::string, Answer> answers)
        : socket_(Poco::Net::SocketAddress(address, 0)),
          server_(new Factory(std::move(answers)), socket_, new Poco::Net::HTTPServerParams)
    {
        server_.start();
    }
    // Stops with true, which also ends connections still open: a client that refuses a long body
    // leaves before the answer is complete.
    ~DescriptionServer() { server_.stopAll(true); }

    std::string url(std::string const& path) const { return "http://" + socket_.address().toString() + path; }

    static Answer redirect(int status, std::string const& location)
    {
        // Captured by value, since the answer runs later on a server thread, when the arguments of
        // this call are gone.
        return [=](Poco::Net::HTTPServerResponse& response) {
            response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
            response.set("Location", location);
            response.setContentLength(0);
            response.send();
        };
    }
    static Answer document(std::string const& text, bool chunked = false)
    {
        return [=](Poco::Net::HTTPServerResponse& response) {
            response.setContentType("text/xml");
            // With a length, a client can refuse the document by its headers alone; in chunks no
            // length is declared, and only reading shows how long it is.
            if (chunked) {
                response.setChunkedTransferEncoding(true);
            } else {
                response.setContentLength64(static_cast<Poco::Int64>(text.size()));
            }
            response.send() << text;
        };
    }

private:
    class Handler : public Poco::Net::HTTPRequestHandler
    {
    public:
        explicit Handler(Answer answer) : answer_(std::move(answer)) {}
        void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override
        {
            answer_(response);
        }

    private:
        Answer answer_;
    };

    class Factory : public Poco::Net::HTTPRequestHandlerFactory
    {
    public:
        explicit Factory(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {}
        Poco::Net::HTTPRequestHandler*
        createRequestHandler(Poco::Net::HTTPServerRequest const& request) override
        {
            auto const found = answers_.find(request.getURI());
            // The server deletes the handler after the request, so each request gets a new one. A
            // path that is not listed is answered with a bare 404.
            return new Handler(found != answers_.end() ? found->second : redirect(404, ""));
        }

    private:
        std::map<std::string, Answer> answers_;
    };

    // Declared ahead of server_, which is built on it.
    Poco::Net::ServerSocket socket_;
    Poco::Net::HTTPServer server_;
};

TEST(BeaconScan, ADescriptionThatRedirectsOrExceedsTheLimitIsRefused)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        Agent agent;
        arvolt::BeaconScan scan(agent.captured.logger);
        // What a redirect could reach on the listener's side: a service on its loopback, a file on its disk.
        std::unique_ptr<DescriptionServer> loopback;
        net.onPeer([&] {
            ASSERT_EQ(agent.listen(scan, "scan", "DeviceType=\"" + deviceType + "\""), "");
            loopback = std::make_unique<DescriptionServer>(
                "127.0.0.1", std::map<std::string, DescriptionServer::Answer>{
                                 {"/", DescriptionServer::document(description("from-the-loopback"))}});
        });
        arvolt::testsupport::TempDir disk;
        std::string const file = disk.path("description.xml");
        {
            std::ofstream out(file);
            out << description("from-the-disk");
        }
        std::size_t const limit = arvolt::maxDescriptionBytes;
        // "/moved-here" and "/see-other" point to a document that would be accepted on the same
        // server, so even a harmless redirect, if followed, would leave a sample. "/too-long"
        // declares one byte over the limit, 262145; the chunked one is four times the limit and is
        // given up while it is being read.
        DescriptionServer device(
            NetworkNamespace::hostAddress,
            {{"/to-loopback", DescriptionServer::redirect(302, loopback->url("/"))},
             {"/to-file", DescriptionServer::redirect(302, "file://" + file)},
             {"/moved-here", DescriptionServer::redirect(301, "/at-limit")},
             {"/see-other", DescriptionServer::redirect(303, "/at-limit")},
             {"/too-long", DescriptionServer::document(description("too-long", limit + 1))},
             {"/too-long-chunked",
              DescriptionServer::document(description("too-long-chunked", 4 * limit), true)},
             {"/at-limit", DescriptionServer::document(description("at-the-limit", limit), true)}});

        struct Case
        {
            char const* path;
            std::string logged; // after the location
        };
        Case const cases[] = {
            {"/to-loopback", " announced by 10.77.0.1: its description answers 302 to " + loopback->url("/")},
            {"/to-file", " announced by 10.77.0.1: its description answers 302 to file://" + file},
            {"/moved-here", " announced by 10.77.0.1: its description answers 301 to /at-limit"},
            {"/see-other", " announced by 10.77.0.1: its description answers 303 to /at-limit"},
        };
        Announcer announcer;
        for (Case const& c : cases) {
            std::string const location = device.url(c.path);
            // The whole line is awaited, with the status and the target, so a refusal for another
            // reason would not pass.
            EXPECT_TRUE(announcer.announce(agent, location, "Ignored the device at " + location + c.logged))
                << c.path;
        }
        std::string const tooLong = "The device description exceeds " + std::to_string(limit) + " bytes";
        for (char const* path : {"/too-long", "/too-long-chunked"}) {
            // Both paths give the same message, so the first one's lines must go before the second
            // is judged.
            agent.captured.channel->clear();
            EXPECT_TRUE(announcer.announce(agent, device.url(path), tooLong)) << path;
            auto const errors = agent.captured.channel->texts(Poco::Message::PRIO_ERROR);
            ASSERT_FALSE(errors.empty()) << path;
            // A description that is too long is logged as an error with this beginning, unlike the
            // redirects, which appear as ignored devices. rfind with position 0 tests for a
            // prefix.
            EXPECT_EQ(errors.front().rfind("failed to read data from upnp server Reason: ", 0), 0u)
                << errors.front();
        }
        // None of the six refused paths has left a sample, neither a redirect's target nor the
        // start of a long document.
        EXPECT_TRUE(agent.values("scan").empty());

        // A description of exactly the limit is read: the listener went on.
        ASSERT_TRUE(announcer.announce(agent, device.url("/at-limit"),
                                       "Found Simple UPnp Discovery device at " + device.url("/at-limit")));
        // The line awaited above can come before the fetch has ended, so the sample gets a wait of
        // its own.
        EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return !agent.values("scan").empty(); }));
        // No address stands in front here, because this server wrote the document itself. The
        // single entry also shows that nothing refused earlier was published late.
        EXPECT_EQ(agent.values("scan"), std::vector<std::string>{"at-the-limit"});
        // The listener and the loopback server were both made on the peer and end there, the
        // listener first.
        net.onPeer([&] {
            scan.shutdown();
            loopback.reset();
        });
    });
}

} // namespace
