/*
 * These tests feed service XML to the configuration parser and check the values it exposes, the
 * lines it logs and the exceptions it throws. Most of them go through one small helper that parses
 * on construction and keeps the captured log beside the parser. Documents that must be refused use
 * a separate logger and parser, because a constructor that throws leaves no object to inspect. The
 * last test closes the loop: it parses a document, writes the configuration out, parses the result
 * and compares both parsers.
 */
#include "ConfigurationParser.h"
#include "Rig.h"

#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <sstream>

using arvolt::ConfigurationParser;
using arvolt::OverflowStrategy;
using brokertest::option;
using brokertest::serviceXml;

namespace {

// Wraps already built option elements in their section, so a test can join several option()
// results with + and pass them as the body of serviceXml.
std::string options(std::string const& entries)
{
    return "<ConnectionOptions>" + entries + "</ConnectionOptions>";
}

// Parses in its constructor, so a constructed object always holds a finished configuration, and an
// exception from the parser leaves the test at the declaration.
struct Parsed
{
    // Has to stay ahead of the parser: members are built in declaration order, and the parser is
    // constructed from this logger.
    brokertest::CapturedLogger log{brokertest::uniqueId("ParserTest")};
    ConfigurationParser parser{log.logger};

    explicit Parsed(std::string const& xml) { brokertest::parseInto(parser, xml); }

    std::vector<std::string> const& uris() const { return parser.getConnectOptions().serverURIs; }
    std::vector<std::string> lines() const { return log.capture->texts(); }
};

// Ends with the opening quote of the replacement, so a case can append the expected URI and a
// closing quote to check the replacement too, or use the text alone when only the warning matters.
std::string const sslPatternWarning = "does not match allowed pattern. Replacing with: '";

} // namespace

TEST(ConfigurationParser, NameAndTypeAloneGiveTheDefaults)
{
    Parsed p(serviceXml(""));
    EXPECT_EQ(p.parser.getServiceName(), "Link");
    EXPECT_EQ(p.parser.getServiceType(), "BrokerLink");
    EXPECT_EQ(p.parser.getMaxQueueBufferSize(), 65536u);
    EXPECT_EQ(p.parser.getOverflowStrategyOption(), OverflowStrategy::Blocking);
    EXPECT_TRUE(p.parser.getEnableConnectionOption());
    EXPECT_EQ(p.parser.getPublishErrorTolerance(), 5u);
    EXPECT_EQ(p.uris(), std::vector<std::string>{"localhost:1883"});
    auto const& o = p.parser.getConnectOptions();
    EXPECT_EQ(o.KeepAliveInterval, 60);
    EXPECT_EQ(o.RetryInterval, 20);
    EXPECT_EQ(o.ConnectTimeout, 30);
    EXPECT_EQ(o.ConnectRetries, 1);
    EXPECT_TRUE(o.SSLEnableServerCertAuth);
    EXPECT_TRUE(p.parser.getResources().empty());
    EXPECT_TRUE(p.lines().empty());
}

TEST(ConfigurationParser, ServerURIsFromBrokerKeysServerURIAndSSL)
{
    struct Case
    {
        char const* name;
        std::string xml;
        std::vector<std::string> uris;
        std::vector<std::string> logged; // parts of the lines, in order
        // Expected results of getBrokerAddress and getBrokerPort, not parts of the expected URI.
        std::string address;
        int port;
    };
    // With SSL on, a URI that fails the pattern is replaced by one built from the SSL address and
    // port texts. The port text is kept as written: "88a3" lands in the URI although its
    // conversion fails and the numeric port stays 1883, and "8,883" keeps its comma in the URI
    // while the number becomes 8883. A valid ssl URI on 9999 is kept, yet the getters still report
    // localhost and 8883.
    Case const cases[] = {
        {"broker keys",
         serviceXml("BrokerAddress=\"broker.example\" BrokerPort=\"8884\""),
         {"broker.example:8884"},
         {},
         "broker.example",
         8884},
        {"ServerURI wins over the broker keys",
         serviceXml("BrokerAddress=\"a\"", options(option("ServerURI", "tcp://b:1"))),
         {"tcp://b:1"},
         {"BrokerAddress and BrokerPort ignored in favor of ServerURI"},
         "a",
         1883},
        {"SSL alone",
         serviceXml("", options(option("EnableSSL", "true"))),
         {"ssl://localhost:8883"},
         {"'localhost:1883' " + sslPatternWarning + "ssl://localhost:8883'"},
         "localhost",
         8883},
        {"SSL with a valid URI on 8883",
         serviceXml("",
                    options(option("EnableSSL", "true") + option("ServerURI", "ssl://broker.example:8883"))),
         {"ssl://broker.example:8883"},
         {},
         "localhost",
         8883},
        {"SSL with a one-letter host and user information",
         serviceXml("", options(option("EnableSSL", "true") + option("ServerURI", "ssl://u:secret@b:9999"))),
         {"ssl://u:secret@b:9999"},
         {},
         "localhost",
         8883},
        {"SSL replaces a tcp URI",
         serviceXml("", options(option("EnableSSL", "true") + option("ServerURI", "tcp://u:secret@b:1") +
                                option("SSLAddress", "s.example") + option("SSLPort", "8884"))),
         {"ssl://s.example:8884"},
         {"'tcp://b:1' " + sslPatternWarning + "ssl://s.example:8884'"},
         "s.example",
         8884},
        {"SSL without a port is replaced",
         serviceXml("", options(option("ServerURI", "ssl://host") + option("EnableSSL", "true"))),
         {"ssl://localhost:8883"},
         {sslPatternWarning},
         "localhost",
         8883},
        {"SSL port that does not parse",
         serviceXml("", options(option("EnableSSL", "true") + option("SSLPort", "88a3"))),
         {"ssl://localhost:88a3"},
         {"service parameter ssl_port '88a3' could not be parsed.",
          sslPatternWarning + "ssl://localhost:88a3'"},
         "localhost",
         1883},
        {"SSL port with a thousands separator",
         serviceXml("BrokerPort=\"1\"", options(option("EnableSSL", "true") + option("SSLPort", "8,883"))),
         {"ssl://localhost:8,883"},
         {"SSL is enabled. SSL settings are used instead of BrokerAddress and Brokerport!",
          sslPatternWarning},
         "localhost",
         8883},
    };
    for (auto const& c : cases) {
        // A new parser and log for every case, so neither settings nor lines carry over from the
        // previous row.
        Parsed p(c.xml);
        EXPECT_EQ(p.uris(), c.uris) << c.name;
        EXPECT_EQ(p.parser.getBrokerAddress(), c.address) << c.name;
        EXPECT_EQ(p.parser.getBrokerPort(), c.port) << c.name;
        auto const lines = p.lines();
        // Must be an assertion that ends the test, since the loop below indexes the expected parts
        // by the position of the logged line. The first line is printed to show what was logged
        // unexpectedly.
        ASSERT_EQ(lines.size(), c.logged.size()) << c.name << ": " << (lines.empty() ? "" : lines.front());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(c.logged[i]), std::string::npos) << c.name << ": " << lines[i];
            EXPECT_EQ(lines[i].find("secret"), std::string::npos) << c.name << ": " << lines[i];
        }
    }
}

// A URI that breaks the pattern is replaced with a warning, but one that cannot be parsed as a URI
// at all makes the parser throw. Port 99999 is above the 65535 limit of a TCP port, while the 9999
// used in the table above is accepted.
TEST(ConfigurationParser, AnSSLURIThatIsNoURIEndsParsing)
{
    brokertest::CapturedLogger log("ParserBadUri");
    ConfigurationParser parser(log.logger);
    EXPECT_THROW(
        brokertest::parseInto(parser, serviceXml("", options(option("EnableSSL", "true") +
                                                             option("ServerURI", "ssl://host:99999")))),
        Poco::SyntaxException);
}

// One document covers several rules. RetryInterval "x" does not convert, so the default 20
// remains; ConnectTimeout appears as 3 and then 4, and the later entry wins. An entry with no
// attributes and an unknown option must not stop the options after them from being read.
TEST(ConfigurationParser, ConnectionOptionsTakeValuesAndFallBackWhenUnconvertible)
{
    Parsed p(serviceXml("", options(option("KeepAliveInterval", "7") + option("RetryInterval", "x") +
                                    option("ConnectTimeout", "3") + option("ConnectTimeout", "4") +
                                    "<ConnectionOption CleanSession=\"false\" Reliable=\"false\"/>" +
                                    "<ConnectionOption/>" + option("Unknown", "1") + option("Username", "u") +
                                    option("Password", "p") + option("WillTopic", "will") +
                                    option("WillQoS", "2") + option("SSLTrustStore", "/etc/ca.pem") +
                                    option("SSLEnableServerCertAuth", "false"))));
    auto const& o = p.parser.getConnectOptions();
    EXPECT_EQ(o.KeepAliveInterval, 7);
    EXPECT_EQ(o.RetryInterval, 20);
    EXPECT_EQ(o.ConnectTimeout, 4);
    EXPECT_FALSE(o.CleanSession);
    EXPECT_TRUE(o.Reliable); // only an entry's first option counts
    EXPECT_EQ(o.Username, "u");
    EXPECT_EQ(o.Password, "p");
    EXPECT_EQ(o.WillTopic, "will");
    EXPECT_EQ(o.WillQoS, 2);
    EXPECT_EQ(o.SSLTrustStore, "/etc/ca.pem");
    EXPECT_FALSE(o.SSLEnableServerCertAuth);
}

// Matching ignores case but not spaces: "REMOVEOLDEST" is recognised, while "Remove Oldest" is
// not. Text that is not recognised, including an empty attribute, gives Blocking.
TEST(ConfigurationParser, OverflowStrategyTexts)
{
    struct Case
    {
        char const* text;
        OverflowStrategy strategy;
        char const* written;
    };
    for (auto const& c : {Case{"removeOldest", OverflowStrategy::RemoveOldest, "RemoveOldest"},
                          Case{"REMOVEOLDEST", OverflowStrategy::RemoveOldest, "RemoveOldest"},
                          Case{"ignorenew", OverflowStrategy::IgnoreNew, "IgnoreNew"},
                          Case{"Remove Oldest", OverflowStrategy::Blocking, "Blocking"},
                          Case{"blocking", OverflowStrategy::Blocking, "Blocking"},
                          Case{"", OverflowStrategy::Blocking, "Blocking"}}) {
        Parsed p(serviceXml(std::string("OverflowStrategy=\"") + c.text + "\""));
        EXPECT_EQ(p.parser.getOverflowStrategyOption(), c.strategy) << c.text;
        // The text written back has one fixed spelling whatever the input looked like, so
        // "ignorenew" comes out as "IgnoreNew".
        EXPECT_EQ(arvolt::overflowStrategyToString(c.strategy), c.written) << c.text;
    }
}

// Covers the resource list from a well-formed entry to documents that must be refused. The rule is
// unescaped twice: the XML reader turns "&amp;gt;" into "&gt;", and the parser must then turn that
// into ">", giving "value > 3".
TEST(ConfigurationParser, ResourcesWithWarningsRulesAndFailures)
{
    Parsed p(serviceXml(
        "", "<Resources><Resource Element=\"a.b\" QoS=\"1\" Retained=\"true\" Rule=\"value &amp;gt; 3\" "
            "Serializer=\"Json\"/><Proxy Element=\"c\" WriteOnly=\"true\" Topic=\"t/c\"/></Resources>"));
    auto const& resources = p.parser.getResources();
    // Stops the test before the indexed reads below if an entry was dropped.
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].element, "a.b");
    EXPECT_EQ(resources[0].qos, 1);
    EXPECT_TRUE(resources[0].retained);
    EXPECT_EQ(resources[0].rule, "value > 3");
    EXPECT_EQ(resources[0].serializer, "Json");
    EXPECT_TRUE(resources[0].topic.empty());
    // The second entry names no serializer and so gets "Standard". It is also the one with the
    // unexpected node name, which costs a warning but does not keep it from being read.
    EXPECT_EQ(resources[1].serializer, "Standard");
    EXPECT_TRUE(resources[1].writeOnly);
    EXPECT_EQ(resources[1].topic, "t/c");
    ASSERT_EQ(p.lines().size(), 1u);
    EXPECT_EQ(p.lines()[0],
              "Wrong node name 'Proxy' found in 'Resources' section. Expected node name 'Resource'");

    // Without a Resources section, entries are taken from Proxies.
    Parsed fallback(serviceXml("", "<Proxies><Proxy Element=\"x\"/></Proxies>"));
    EXPECT_EQ(fallback.parser.getResources().size(), 1u);

    // This log is shared by the three parsers that follow. The check for "Element" therefore has
    // to come right after the first of them, while no other parser has written to it.
    brokertest::CapturedLogger log("ParserBadResource");
    ConfigurationParser missing(log.logger);
    // The valid first entry does not rescue the document: a later one without Element makes the
    // whole parse throw.
    EXPECT_THROW(brokertest::parseInto(missing, serviceXml("", "<Resources><Resource Element=\"ok\"/>"
                                                               "<Resource Topic=\"t\"/></Resources>")),
                 arvolt::core::serialization::SerializationException);
    EXPECT_TRUE(log.capture->contains("Element"));

    ConfigurationParser badRule(log.logger);
    // After XML decoding the rule reads "value >", a comparison with no right-hand side. Any
    // exception type is accepted here, unlike the missing attributes, where the type is fixed.
    EXPECT_ANY_THROW(brokertest::parseInto(badRule, serviceXml("", "<Resources><Resource Element=\"r\" "
                                                                   "Rule=\"value &gt;\"/></Resources>")));
    ConfigurationParser noName(log.logger);
    EXPECT_THROW(brokertest::parseInto(noName, "<Service Type=\"BrokerLink\"/>"),
                 arvolt::core::serialization::SerializationException);
}

// What serializeConfiguration writes must give an equal configuration when parsed again. The first
// parser is the reference for the second, so no expected values are repeated here.
TEST(ConfigurationParser, AWrittenNodeReadsBackWithEveryOption)
{
    struct Case
    {
        char const* name;
        std::string xml;
    };
    // Several values differ from the defaults on purpose, such as KeepAliveInterval 9 instead of
    // 60, ConnectRetries 3 instead of 1 and certificate checking off instead of on. An option lost
    // in writing would come back as its default and fail the comparison.
    std::string const ssl =
        options(option("EnableSSL", "true") + option("ServerURI", "ssl://broker.example:8884") +
                option("Username", "user") + option("Password", "pw") + option("SSLTrustStore", "/a/ca.pem") +
                option("SSLKeyStore", "/a/cert.pem") + option("SSLPrivateKey", "/a/key.pem") +
                option("SSLPrivateKeyPassword", "kp") + option("SSLEnabledCipherSuites", "HIGH") +
                option("SSLEnableServerCertAuth", "false") + option("KeepAliveInterval", "9") +
                option("WillTopic", "w") + option("WillMessage", "gone") + option("WillRetained", "true") +
                option("WillQoS", "1") + option("MQTTVersion", "4") + option("ConnectRetries", "3"));
    // The rows cover the three origins of a server URI: broker keys, a plain ServerURI and SSL. In
    // the second, the URI names "elsewhere" while the broker address is left at its default, and
    // both have to survive the trip.
    Case const cases[] = {
        {"plain broker keys",
         serviceXml("BrokerAddress=\"h\" BrokerPort=\"1884\" OverflowStrategy=\"IgnoreNew\" "
                    "MaxQueueBufferSize=\"100\" EnableConnection=\"false\" "
                    "PublishErrorTolerance=\"2\"")},
        {"tcp server URI", serviceXml("", options(option("ServerURI", "tcp://elsewhere:1999")))},
        {"SSL with every option", serviceXml("", ssl)},
    };
    for (auto const& c : cases) {
        Parsed first(c.xml);
        arvolt::core::serialization::XmlArchive written("Service");
        auto root = written.GetRoot();
        // The test supplies the name and type itself before the parser adds its settings. A
        // service without a name is refused, so the second parse would throw if it were absent.
        root.AddNode("Name", 2).SetValue("Link");
        root.AddNode("Type", 2).SetValue("BrokerLink");
        first.parser.serializeConfiguration(root);
        std::ostringstream text;
        written.Save(text);
        Parsed second(text.str());

        auto const& a = first.parser.getConnectOptions();
        auto const& b = second.parser.getConnectOptions();
        EXPECT_EQ(b.serverURIs, a.serverURIs) << c.name << "\n" << text.str();
        EXPECT_EQ(b.Username, a.Username) << c.name;
        EXPECT_EQ(b.Password, a.Password) << c.name;
        EXPECT_EQ(b.SSLTrustStore, a.SSLTrustStore) << c.name;
        EXPECT_EQ(b.SSLKeyStore, a.SSLKeyStore) << c.name;
        EXPECT_EQ(b.SSLPrivateKey, a.SSLPrivateKey) << c.name;
        EXPECT_EQ(b.SSLPrivateKeyPassword, a.SSLPrivateKeyPassword) << c.name;
        EXPECT_EQ(b.SSLEnabledCipherSuites, a.SSLEnabledCipherSuites) << c.name;
        EXPECT_EQ(b.SSLEnableServerCertAuth, a.SSLEnableServerCertAuth) << c.name;
        EXPECT_EQ(b.KeepAliveInterval, a.KeepAliveInterval) << c.name;
        EXPECT_EQ(b.ConnectRetries, a.ConnectRetries) << c.name;
        EXPECT_EQ(b.WillTopic, a.WillTopic) << c.name;
        EXPECT_EQ(b.WillMessage, a.WillMessage) << c.name;
        EXPECT_EQ(b.WillRetained, a.WillRetained) << c.name;
        EXPECT_EQ(b.WillQoS, a.WillQoS) << c.name;
        EXPECT_EQ(b.MQTTVersion, a.MQTTVersion) << c.name;
        EXPECT_EQ(second.parser.getBrokerAddress(), first.parser.getBrokerAddress()) << c.name;
        EXPECT_EQ(second.parser.getBrokerPort(), first.parser.getBrokerPort()) << c.name;
        EXPECT_EQ(second.parser.getOverflowStrategyOption(), first.parser.getOverflowStrategyOption())
            << c.name;
        EXPECT_EQ(second.parser.getMaxQueueBufferSize(), first.parser.getMaxQueueBufferSize()) << c.name;
        EXPECT_EQ(second.parser.getEnableConnectionOption(), first.parser.getEnableConnectionOption())
            << c.name;
        EXPECT_EQ(second.parser.getPublishErrorTolerance(), first.parser.getPublishErrorTolerance())
            << c.name;
        // Equal URIs alone would not show that a written SSL URI was rejected and then rebuilt to
        // the same text, so the pattern warning must be absent as well. Other log lines are
        // tolerated.
        for (auto const& line : second.lines()) {
            EXPECT_EQ(line.find("does not match"), std::string::npos) << c.name << ": " << line;
        }
    }
}
