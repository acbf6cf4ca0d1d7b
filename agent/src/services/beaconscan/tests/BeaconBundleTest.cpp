/*
 * Runs the scanner and the announcer as installed bundles, created through the agent by their type
 * names, on two separate network hosts. The announcer's description has to reach the scanner's
 * stream even after both instances were initialised a second time. Whatever the scanner does with
 * the network is started and ended inside onPeer, the announcer stays on the first host, and both
 * go before the agent shuts down.
 */
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/mockyard/NetworkNamespace.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>

#include <gtest/gtest.h>

#include <sstream>

using arvolt::testHelper::NetworkNamespace;

namespace {

TEST(BeaconBundles, InstancesFromTheServiceRepositoryFindEachOtherAndStartAgain)
{
    NetworkNamespace::run(NetworkNamespace::TwoHosts, [](NetworkNamespace& net) {
        arvolt::testsupport::TempDir home;
        Poco::File(home.path("bundles")).createDirectories();
        Poco::File(home.path("codeCache")).createDirectories();
        arvolt::DummyArvolt agent(home.path("agent"), home.path("agent.log"));
        for (char const* bundle : {BEACONSCAN_BUNDLE, BEACONHOST_BUNDLE}) {
            Poco::FileInputStream archive(bundle);
            agent.getBundleRepo()->installBundle(archive)->start();
        }
        // The lookup shows that starting the bundles registered the stream type; without it the
        // services below would have nothing to publish with.
        auto const* type = (*agent.getStreamTypeRepo())["BeaconScan.SimpleUPnPDiscovery"].Get(
            arvolt::utils::Version(1, 0, 0));
        ASSERT_NE(type, nullptr);
        std::string const deviceType = "urn:schemas-upnp-org:device:Collector:1";
        std::uint16_t const port = arvolt::testsupport::freePort();
        std::string const hostXml =
            "<Service Name=\"host\" Type=\"BeaconHost\"><HTTPServerOptions Port=\"" + std::to_string(port) +
            "\"/><DeviceDescription AdvertisementPeriod=\"2\"><DeviceType>" + deviceType +
            "</DeviceType><ModelDescription>restPort=1</ModelDescription>" + "</DeviceDescription></Service>";
        std::string const scanXml =
            "<Service Name=\"scan\" Type=\"BeaconScan\"><SimpleUPnPDiscovery DeviceType=\"" + deviceType +
            "\"/></Service>";
        // Declared out here so that the scanner, created inside the onPeer lambda, outlives that
        // lambda.
        std::shared_ptr<arvolt::ServiceDescriptor> host;
        std::shared_ptr<arvolt::ServiceDescriptor> scan;
        host = agent.addServiceAndInit(hostXml);
        ASSERT_NE(host, nullptr);
        net.onPeer([&] { scan = agent.addServiceAndInit(scanXml); });
        ASSERT_NE(scan, nullptr);
        // The same instances initialised again, as a relay does with the children it made.
        arvolt::ServiceArgs const args{{},
                                       agent.getStreamRepo(),
                                       agent.getStreamTypeRepo(),
                                       agent.getBundleRepo(),
                                       agent.getServiceRepo(),
                                       agent.getServiceFactory(),
                                       agent.getLogger()};
        // The text is parsed afresh for each call, and neither service is shut down in between:
        // init has to cope with an instance that is already running.
        auto const again = [&](arvolt::ServiceDescriptor& descriptor, std::string const& xml) {
            std::istringstream text(xml);
            arvolt::core::serialization::XmlArchive archive(text);
            descriptor.init(archive.GetRoot(), args);
        };
        // The settings are the same as before, the port included, so the first run must not stand
        // in the way of the second.
        EXPECT_NO_THROW(again(*host, hostXml));
        net.onPeer([&] { EXPECT_NO_THROW(again(*scan, scanXml)); });
        auto& data = agent.getStreamRepo()->get<arvolt::HistoryStream>("scan.data");
        // The stream is named after the service, "scan", with ".data" behind it. The sample
        // arrives from the listener at its own time, so it is waited for.
        EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return data.size() > 0; }));
        // The configured text is only "restPort=1"; the announcer puts its own address in front.
        EXPECT_EQ(data.getLatest().GetString(0), "ipAddress=10.77.0.1;restPort=1");
        // The scanner is destroyed on the peer, where it was initialised.
        net.onPeer([&] { scan.reset(); });
        host.reset();
        agent.shutdown();
    });
}

} // namespace
