/*
 * Checks the relay's configuration in both directions, without any network traffic. The first
 * tests send XML text through the parser and compare the options, the error text and the logged
 * warnings it leaves behind. The later ones build collectors and senders from options and look at
 * the XML these generate for their child services, mostly by reading it back through the same
 * archive class, so that escaping is tested as well. The last test starts both roles in an agent
 * without bundles to see how a failed start is reported.
 */
#include "RelayChainCollector.h"
#include "RelayChainConfigurationParser.h"
#include "RelayChainSender.h"
#include "RelayFixture.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/testsupport/LogCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::XmlArchive;

// The test compares this and the next text with the logged warnings as a whole, so a change to the
// parser's wording must be repeated here.
std::string const hhdWarning =
    "RelayChainConfigurationParser: For 'DeviceHierarchy' type HHD 'CollectorOption' is "
    "required.if it not provided in the configuration, default options are used";
std::string const lhdWarning =
    "RelayChainConfigurationParser: For 'DeviceHierarchy' type LHD 'SenderOption' is "
    "required.if it not provided in the configuration, default options are used";

// Everything one parser run leaves behind, copied out so that it outlives the parser and its
// logger.
struct Parsed
{
    std::string error; // what() of the exception, "" when none
    arvolt::ServiceDataConfig data;
    arvolt::CollectorOptions collector;
    arvolt::SenderOptions sender;
    std::vector<std::string> warnings;
};

// Wraps the inner XML in a Service element and parses it. An exception does not end the helper:
// its text goes into error, and the options are then read from the parser as far as it got. A test
// that expects success must therefore check that error is empty before it trusts the other fields.
Parsed parse(std::string const& inner, std::string const& attributes = "Name=\"R1\" Type=\"RelayChain\"")
{
    arvolt::testsupport::CapturedLogger captured;
    std::istringstream text("<Service " + attributes + ">" + inner + "</Service>");
    XmlArchive archive(text);
    arvolt::RelayChainConfigurationParser parser(captured.logger);
    Parsed parsed;
    try {
        parser.parseRelayChainConfig(archive.GetRoot());
    } catch (std::exception const& e) {
        parsed.error = e.what();
    }
    parsed.data = parser.serviceDataConfig();
    parsed.collector = parser.collectorOptions();
    parsed.sender = parser.senderOptions();
    // Only messages of warning priority are taken, so errors and information logged by the parser
    // do not show up here.
    parsed.warnings = captured.channel->texts(Poco::Message::PRIO_WARNING);
    return parsed;
}

// The smallest ServiceData the parser accepts. Rows append further elements to it, which become
// its siblings inside Service.
std::string const data =
    "<ServiceData><DeviceHierarchy>HHD</DeviceHierarchy><Resource>A.B</Resource></ServiceData>";

TEST(RelayChainConfiguration, TheServiceDataIsRequiredAndItsTextsAreMandatory)
{
    // A missing ServiceData element is reported by the relay's own message, trailing space
    // included, while a text missing inside an element gives the archive's 'Is mandatory' rule,
    // checked below.
    EXPECT_EQ(
        parse("<Collector>true</Collector>").error,
        "Service initialization failed. Reason: RelayChainConfigurationParser: Missing ServiceData Node ");
    struct Case
    {
        std::string inner;
        std::string attributes;
        char const* missing;
    };
    // Each row leaves out exactly one mandatory text. Type is absent from most rows and yet not
    // reported, so the parser does not ask for it. The last two rows show that an SSLOptions
    // element, once present, needs both the certificate and the key, in the sender's options as in
    // the collector's.
    Case const cases[] = {
        {"<ServiceData><Resource>A</Resource></ServiceData>", "Name=\"R1\"", "DeviceHierarchy"},
        {"<ServiceData><DeviceHierarchy>LHD</DeviceHierarchy></ServiceData>", "Name=\"R1\"", "Resource"},
        {data, "Type=\"RelayChain\"", "Name"},
        {data + "<SenderOptions><SSLOptions><PrivateKeyFile>k</PrivateKeyFile></SSLOptions></SenderOptions>",
         "Name=\"R1\"", "CertFilePath"},
        {data +
             "<CollectorOptions><SSLOptions><CertFilePath>c</CertFilePath></SSLOptions></CollectorOptions>",
         "Name=\"R1\"", "PrivateKeyFile"},
    };
    for (Case const& c : cases) {
        std::string const error = parse(c.inner, c.attributes).error;
        EXPECT_NE(error.find("broke rule 'Is mandatory'"), std::string::npos) << c.missing << ": " << error;
        // The rule's text alone would also match if another key were missing, so the name of the
        // key is looked for too.
        EXPECT_NE(error.find(c.missing), std::string::npos) << error;
    }
}

TEST(RelayChainConfiguration, KeysAreReadAsElementsOrAttributesWithTheirDefaults)
{
    struct Case
    {
        char const* what;
        std::string inner;
        bool collector;
        // Ports are held in 32 bits here, which lets a row expect a value beyond the 16-bit port
        // range.
        std::int32_t restPort, upnpPort;
        std::string adapter;
        std::int32_t retryInterval;
        bool hhdWarning, lhdWarning;
    };
    // The warnings depend on whether the option elements are present, not on the hierarchy or on
    // what the elements hold. With HHD and no options both warnings come; with an empty
    // SenderOptions the LHD one is gone. In the last row 70000 is above 65535 but is still
    // returned unchanged, so the parser does no range check on the port.
    Case const cases[] = {
        {"no options at all", data + "<Collector>true</Collector>", true, 8080, 8081, "", 0, true, true},
        {"attributes",
         "<ServiceData DeviceHierarchy=\"HHD\" Resource=\"A.B\"/><Collector>1</Collector>"
         "<CollectorOptions RestPort=\"9090\" UpnpPort=\"9091\" NetworkAdapterName=\"eth1\"/>"
         "<SenderOptions RetryInterval=\"7\"/>",
         true, 9090, 9091, "eth1", 7, false, false},
        {"unreadable values keep their defaults",
         data + "<Collector>maybe</Collector><CollectorOptions><RestPort>x</RestPort></CollectorOptions>"
                "<SenderOptions><RetryInterval>soon</RetryInterval></SenderOptions>",
         false, 8080, 8081, "", 0, false, false},
        {"only TLS in the collector options",
         data + "<CollectorOptions><SSLOptions><CertFilePath>c</CertFilePath>"
                "<PrivateKeyFile>k</PrivateKeyFile></SSLOptions></CollectorOptions>"
                "<SenderOptions/>",
         false, 8080, 8081, "", 0, false, false},
        {"the port above the last is kept as read", data + "<CollectorOptions RestPort=\"70000\"/>", false,
         70000, 8081, "", 0, false, true},
    };
    for (Case const& c : cases) {
        Parsed const parsed = parse(c.inner);
        // Stops the test at the first row that fails to parse, since the fields compared below
        // would say little after an error.
        ASSERT_EQ(parsed.error, "") << c.what;
        EXPECT_EQ(parsed.data.DeviceHierarchy, "HHD") << c.what;
        EXPECT_EQ(parsed.data.Collector, c.collector) << c.what;
        // Name and Resource are copied into the options of both roles, whichever role the
        // configuration selects.
        EXPECT_EQ(parsed.collector.Name, "R1");
        EXPECT_EQ(parsed.sender.Name, "R1");
        EXPECT_EQ(parsed.collector.Resource, "A.B");
        EXPECT_EQ(parsed.sender.Resource, "A.B");
        EXPECT_EQ(parsed.collector.RestPort, c.restPort) << c.what;
        EXPECT_EQ(parsed.collector.UpnpPort, c.upnpPort) << c.what;
        EXPECT_EQ(parsed.collector.NetworkAdapterName, c.adapter) << c.what;
        EXPECT_EQ(parsed.sender.RetryInterval, c.retryInterval) << c.what;
        // Looks for the whole text among the warnings, so other warnings do not disturb the
        // result.
        auto const has = [&](std::string const& text) {
            return std::find(parsed.warnings.begin(), parsed.warnings.end(), text) != parsed.warnings.end();
        };
        EXPECT_EQ(has(hhdWarning), c.hhdWarning) << c.what;
        EXPECT_EQ(has(lhdWarning), c.lhdWarning) << c.what;
    }
}

TEST(RelayChainConfiguration, AnSSLOptionsElementSwitchesTlsOnByItsPresence)
{
    Parsed const minimal =
        parse(data + "<SenderOptions><SSLOptions><CertFilePath>/c.pem</CertFilePath>"
                     "<PrivateKeyFile>/k.pem</PrivateKeyFile></SSLOptions></SenderOptions>");
    ASSERT_EQ(minimal.error, "");
    // No Enable key is given in the XML; the element's presence alone turns TLS on, and only for
    // the role whose options contain it.
    EXPECT_TRUE(minimal.sender.SSLOptions.Enable);
    EXPECT_EQ(minimal.sender.SSLOptions.CertFilePath, "/c.pem");
    EXPECT_EQ(minimal.sender.SSLOptions.PrivateKeyFile, "/k.pem");
    // CALocation and PassPhrase are optional and come out empty when they are not given.
    EXPECT_EQ(minimal.sender.SSLOptions.CALocation, "");
    EXPECT_EQ(minimal.sender.SSLOptions.PassPhrase, "");
    EXPECT_FALSE(minimal.collector.SSLOptions.Enable);

    // Mixes attributes and elements within one SSLOptions. The passphrase is written p&amp;w in
    // the XML and must arrive decoded as p&w.
    Parsed const full =
        parse(data + "<CollectorOptions><SSLOptions CALocation=\"/ca/\" PassPhrase=\"p&amp;w\">"
                     "<CertFilePath>/c.pem</CertFilePath><PrivateKeyFile>/k.pem</PrivateKeyFile>"
                     "</SSLOptions></CollectorOptions>");
    ASSERT_EQ(full.error, "");
    EXPECT_TRUE(full.collector.SSLOptions.Enable);
    EXPECT_EQ(full.collector.SSLOptions.CALocation, "/ca/");
    EXPECT_EQ(full.collector.SSLOptions.PassPhrase, "p&w");
    EXPECT_FALSE(full.sender.SSLOptions.Enable);
}

// The generated child configurations, read back by the configuration archive.
class GeneratedConfiguration : public ::testing::Test
{
protected:
    // Uses two different ports, so that a generated text with RestPort and UpnpPort exchanged
    // would fail the comparison.
    arvolt::CollectorOptions collectorOptions(std::string const& name, std::string const& resource) const
    {
        arvolt::CollectorOptions options;
        options.Name = name;
        options.Resource = resource;
        options.RestPort = 9090;
        options.UpnpPort = 9091;
        return options;
    }

    // Passes the captured logger instead of the agent's own, so that what a role logs can be
    // checked by the test.
    arvolt::ServiceArgs args()
    {
        return {{},
                side.agent().getStreamRepo(),
                side.agent().getStreamTypeRepo(),
                side.agent().getBundleRepo(),
                side.agent().getServiceRepo(),
                side.agent().getServiceFactory(),
                &side.captured.logger};
    }

    // Turns an absent node into a visible text, so a missing element shows up as a failed
    // comparison rather than as an error from reading it.
    static std::string value(NodeRef const& node) { return node.Exists() ? node.GetValue() : "<missing>"; }

    // A new one is made for each test, because googletest builds the fixture anew every time.
    relaytest::Side side;
};

TEST_F(GeneratedConfiguration, TheWebGateOfTheCollectorServesJsonUnderApiWithoutOtherOrigins)
{
    arvolt::RelayChainCollector const plain(args(), collectorOptions("R1", "A.B"), "id",
                                            side.captured.logger);
    // Compared as a complete text, which also proves that no SSLOptions element is written while
    // TLS is off.
    EXPECT_EQ(plain.getWebGateConfig(),
              "<?xml version = '1.0' encoding = 'UTF-8' ?><Service Name = 'R1_WebGate' Type = 'WebGate'>"
              "<Port>9090</Port><ServiceRoot>api</ServiceRoot><TransferFormat>JSON</TransferFormat>"
              "<AllowCrossDomainAccess>false</AllowCrossDomainAccess></Service>");

    // The name and paths hold &, ', < and >, which would break the generated XML or its
    // single-quoted attributes if they were not escaped. Reading the text back must return them
    // unchanged.
    arvolt::CollectorOptions tls = collectorOptions("R&1'", "A.B");
    // Filled by position: enable, CA location, certificate, private key, passphrase.
    tls.SSLOptions = {true, "/ca&b/ca.pem", "/c<1>.pem", "/k'1.pem", "secret"};
    arvolt::RelayChainCollector const secure(args(), tls, "id", side.captured.logger);
    std::string const text = secure.getWebGateConfig();
    // The passphrase must not appear anywhere in the generated configuration.
    EXPECT_EQ(text.find("secret"), std::string::npos);
    std::istringstream in(text);
    XmlArchive archive(in);
    NodeRef const root = archive.GetRoot();
    EXPECT_EQ(value(root["Name"]), "R&1'_WebGate");
    EXPECT_EQ(value(root["Type"]), "WebGate");
    EXPECT_EQ(value(root["AllowCrossDomainAccess"]), "false");
    NodeRef const ssl = root["SSLOptions"];
    EXPECT_EQ(value(ssl["Enable"]), "true");
    EXPECT_EQ(value(ssl["CALocation"]), "/ca&b/ca.pem");
    // The child's key is CertificateFile, whereas the relay's own configuration calls it
    // CertFilePath.
    EXPECT_EQ(value(ssl["CertificateFile"]), "/c<1>.pem");
    EXPECT_EQ(value(ssl["PrivateKeyFile"]), "/k'1.pem");
    EXPECT_EQ(value(ssl["VerificationMode"]), "VERIFY_STRICT");
    EXPECT_EQ(value(ssl["Usage"]), "SERVER_USE");
}

TEST_F(GeneratedConfiguration, TheAnnouncerOfTheCollectorCarriesPortAndResourceUnchanged)
{
    arvolt::RelayChainCollector const collector(args(), collectorOptions("R1", "Line&1.<Temp>"), "5a6b-id",
                                                side.captured.logger);
    std::istringstream in(collector.getUpnpServerServiceConfig());
    XmlArchive archive(in);
    NodeRef const root = archive.GetRoot();
    EXPECT_EQ(value(root["Name"]), "R1_UpnpServer");
    EXPECT_EQ(value(root["Type"]), "BeaconHost");
    EXPECT_EQ(value(root["HTTPServerOptions"]["Port"]), "9091");
    NodeRef const device = root["DeviceDescription"];
    std::vector<std::string> names;
    for (NodeRef const& child : device.GetNodes()) {
        names.push_back(child.GetName());
    }
    // Compares the names and their order. The manufacturer's two elements are checked here only by
    // name; their values are not compared.
    EXPECT_EQ(names,
              (std::vector<std::string>{"DeviceType", "VersionMajor", "VersionMinor", "UUID", "Manufacturer",
                                        "ManufacturerURL", "FriendlyName", "ModelName", "ModelDescription"}));
    EXPECT_EQ(value(device["DeviceType"]), "urn:schemas-upnp-org:device:DaduruzCollectorAutodiscovery:1");
    EXPECT_EQ(value(device["VersionMajor"]), "1");
    EXPECT_EQ(value(device["VersionMinor"]), "1");
    EXPECT_EQ(value(device["UUID"]), "5a6b-id");
    EXPECT_EQ(value(device["FriendlyName"]), "R1_UpnpServer");
    EXPECT_EQ(value(device["ModelName"]), "Collector");
    // This text is how a sender learns where to send: the port is the RestPort 9090, not the
    // announcer's own 9091. The resource must survive the XML round trip with its & and < intact.
    EXPECT_EQ(value(device["ModelDescription"]), "restPort=9090;resource=Line&1.<Temp>");
    // Without an adapter name the element is left out altogether instead of being written empty.
    EXPECT_FALSE(root["NetworkAdapters"].Exists());

    arvolt::CollectorOptions withAdapter = collectorOptions("R1", "A");
    withAdapter.NetworkAdapterName = "veth'1";
    arvolt::RelayChainCollector const bound(args(), withAdapter, "id", side.captured.logger);
    std::istringstream boundText(bound.getUpnpServerServiceConfig());
    XmlArchive boundArchive(boundText);
    EXPECT_EQ(value(boundArchive.GetRoot()["NetworkAdapters"]["NetworkAdapter"]["Name"]), "veth'1");
}

TEST_F(GeneratedConfiguration, TheDiscoveryOfTheSenderListensForTheCollectorType)
{
    arvolt::SenderOptions options;
    options.Name = "R1";
    options.Resource = "Line1.Temp";
    arvolt::RelayChainSender const sender(args(), options, side.helper, side.captured.logger);
    // The device type has to equal the one the collector announces in the test above; if only one
    // of them changed, a sender would search for a type that no collector offers.
    EXPECT_EQ(
        sender.getUpnpDiscoveryConfig(),
        "<?xml version='1.0' encoding='UTF-8'?><Service Name='R1_UpnpDiscoveryInstance' Type='BeaconScan'>"
        "<SimpleUPnPDiscovery DeviceType='urn:schemas-upnp-org:device:DaduruzCollectorAutodiscovery:1'/>"
        "</Service>");
    options.Name = "R&'1";
    arvolt::RelayChainSender const odd(args(), options, side.helper, side.captured.logger);
    std::istringstream in(odd.getUpnpDiscoveryConfig());
    XmlArchive archive(in);
    EXPECT_EQ(value(archive.GetRoot()["Name"]), "R&'1_UpnpDiscoveryInstance");
}

TEST_F(GeneratedConfiguration, ARoleWhoseChildCannotBeMadeStopsAndSaysWhy)
{
    // The agent has no bundles: no child type is known to its service factory.
    arvolt::RelayChainCollector collector(args(), collectorOptions("R1", "A.B"), "id", side.captured.logger);
    EXPECT_EQ(collector.state, arvolt::IDaduruzObject::Created);
    try {
        collector.start();
        // Reached only if start() returns normally. An exception of another type is not caught
        // below and fails the test too.
        ADD_FAILURE() << "no exception";
    } catch (arvolt::ServiceInitException const& e) {
        EXPECT_STREQ(
            e.what(),
            "Service initialization failed. Reason: RelayChainCollector::WebGate Initialization Failed");
    }
    // A failed start must end in Stopped, not stay in Created.
    EXPECT_EQ(collector.state, arvolt::IDaduruzObject::Stopped);
    // The exception names only the failed step; the name of the child and the cause go to the log.
    EXPECT_TRUE(side.captured.channel->contains("RelayChainCollector:startServiceR1_WebGate failed : "));

    arvolt::SenderOptions options;
    options.Name = "R1";
    options.Resource = "Line1.Temp";
    arvolt::RelayChainSender sender(args(), options, side.helper, side.captured.logger);
    EXPECT_EQ(sender.state, arvolt::IDaduruzObject::Created);
    EXPECT_THROW(sender.start(), arvolt::ServiceInitException);
    EXPECT_EQ(sender.state, arvolt::IDaduruzObject::Stopped);
    // Stopping after a failed start must be harmless: an exception here would fail the test.
    sender.stop();
}

} // namespace
