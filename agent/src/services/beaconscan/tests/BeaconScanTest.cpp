#include "BeaconScan.h"
#include "BeaconHost.h"
#include "BeaconScanPrivate.h"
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

#include <Poco/Net/MulticastSocket.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/NumberFormatter.h>
#include <Poco/UPnP/SSDP/SSDPResponder.h>
#include <Poco/URIStreamOpener.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

using arvolt::testHelper::NetworkNamespace;

namespace {

std::string const deviceType = "urn:schemas-upnp-org:device:Collector:1";

class Agent
{
public:
    Agent() : agent_(home_.path("agent"), home_.path("agent.log"))
    {
        arvolt::SimpleUPnPDiscoveryStreamTypeManager().add(
            arvolt::addStreamTypeGroup("BeaconScan", *agent_.getStreamTypeRepo()));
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
    template <class S>
    std::string init(S& service, std::string const& name, std::string const& type,
                     std::string const& settings)
    {
        agent_.getStreamRepo()->AddGroup(name);
        std::istringstream text("<Service Name=\"" + name + "\" Type=\"" + type + "\">" + settings +
                                "</Service>");
        arvolt::core::serialization::XmlArchive archive(text);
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
    arvolt::testsupport::TempDir home_;
    arvolt::DummyArvolt agent_;
};

std::string written(arvolt::BeaconScan const& scan)
{
    arvolt::core::serialization::XmlArchive archive("Service");
    arvolt::core::serialization::NodeRef root = archive.GetRoot();
    scan.serialize(root);
    std::ostringstream out;
    archive.Save(out);
    return out.str();
}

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
        for (unsigned char byte : veth.macAddress()) {
            char part[4];
            std::snprintf(part, sizeof(part), "%02x", byte);
            mac += (mac.empty() ? "" : ":") + std::string(part);
        }
        arvolt::BeaconScan scan(agent.captured.logger);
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
        EXPECT_EQ(
            written(scan),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Service>\n  <SimpleUPnPDiscovery DeviceType=\"" +
                deviceType + "\" NetworkInterfaceName=\"veth-host\" IPAddress=\"10.77.0.1\" MACAddress=\"" +
                upper + "\" Loopback=\"true\" TimeToLive=\"1\" SendBufferSize=\"65536\"/>\n</Service>\n");
        arvolt::BeaconScan other(agent.captured.logger);
        EXPECT_EQ(agent.listen(other, "other", "DeviceType=\"x\" NetworkInterfaceName=\"nothere\""),
                  "Interface not found");
        EXPECT_TRUE(agent.captured.channel->contains("No configured Ethernet interface found"));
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
        ASSERT_FALSE(opener.supportsScheme("http"));
        arvolt::BeaconScan first(agent.captured.logger);
        arvolt::BeaconScan second(agent.captured.logger);
        ASSERT_EQ(agent.listen(first, "first", "DeviceType=\"x\""), "");
        ASSERT_EQ(agent.listen(second, "second", "DeviceType=\"x\""), "");
        EXPECT_TRUE(agent.captured.channel->contains("registered already"));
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
        ASSERT_EQ(agent.init(host, "host", "BeaconHost", hostSettings(port, "restPort=1;a&amp;b&lt;c")), "");
        arvolt::BeaconScan scan(agent.captured.logger);
        arvolt::BeaconScan upperCase(agent.captured.logger);
        arvolt::BeaconScan service(agent.captured.logger);
        arvolt::BeaconScan unknown(agent.captured.logger);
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
        EXPECT_TRUE(arvolt::testsupport::waitUntil([&] {
            auto const texts = agent.captured.channel->texts();
            return std::count_if(texts.begin(), texts.end(),
                                 [&](std::string const& text) { return text == found; }) >= 2 &&
                   !agent.values("scan").empty();
        }));
        EXPECT_EQ(agent.values("scan").back(), expected);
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

TEST(BeaconScan, RefusesLocationsOffTheSenderOrNotHttpAndGoesOn)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        Agent agent;
        arvolt::BeaconScan scan(agent.captured.logger);
        net.onPeer([&] { ASSERT_EQ(agent.listen(scan, "scan", "DeviceType=\"" + deviceType + "\""), ""); });
        Poco::Net::MulticastSocket sender(Poco::Net::SocketAddress(NetworkNamespace::hostAddress, 0), true);
        sender.setInterface(Poco::Net::NetworkInterface::forName(NetworkNamespace::hostInterface));
        Poco::Net::SocketAddress const group(Poco::UPnP::SSDP::SSDPResponder::groupAddress(),
                                             Poco::UPnP::SSDP::SSDPResponder::MULTICAST_PORT);
        auto const announce = [&](std::string const& location) {
            std::string const text =
                "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=10\r\n"
                "LOCATION: " +
                location + "\r\nNT: " + deviceType + "\r\nNTS: ssdp:alive\r\nUSN: uuid:x::" + deviceType +
                "\r\n\r\n";
            return arvolt::testsupport::waitUntil([&] {
                sender.sendTo(text.data(), static_cast<int>(text.size()), group);
                return agent.captured.channel->waitFor(location, std::chrono::milliseconds(200));
            });
        };
        for (std::string const location :
             {"http://10.77.0.2:8000/", "file:///etc/passwd", "https://10.77.0.1:8000/"}) {
            EXPECT_TRUE(announce(location)) << location;
        }
        for (auto const& text : agent.captured.channel->texts(Poco::Message::PRIO_WARNING)) {
            EXPECT_NE(text.find("Ignored the device at"), std::string::npos) << text;
        }
        EXPECT_EQ(agent.captured.channel->texts(Poco::Message::PRIO_WARNING).size(), 3u);
        EXPECT_TRUE(agent.values("scan").empty());

        arvolt::BeaconHost host(agent.captured.logger);
        std::uint16_t const port = arvolt::testsupport::freePort();
        ASSERT_EQ(agent.init(host, "host", "BeaconHost", hostSettings(port, "")), "");
        EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return !agent.values("scan").empty(); }));
        EXPECT_EQ(agent.values("scan").back(), "ipAddress=10.77.0.1;");
        net.onPeer([&] { scan.shutdown(); });
    });
}

} // namespace
