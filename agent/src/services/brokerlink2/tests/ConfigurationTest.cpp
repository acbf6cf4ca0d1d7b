/*
 * Runs XML text through Configuration::parse and checks the fields it fills, the errors it throws
 * and the XML that serialize writes. The helpers service and binding assemble the text, Parsed
 * turns it into a configuration, and written goes the opposite way, so that the round trip can
 * parse its own output. Rejected input shows up as an exception leaving the Parsed constructor,
 * which the tests catch in order to compare the text. The tests share one named logger, and the
 * QoS test captures it to compare the log with the exception.
 */
#include "Configuration.h"

#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/testsupport/LogCapture.h>

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using arvolt::mqtt2::Binding;
using arvolt::mqtt2::Configuration;

namespace {

// Poco returns the same logger for the same name, so a capture set on this one sees what a
// configuration inside Parsed logs.
Poco::Logger& testLogger()
{
    return Poco::Logger::get("BrokerLink2ConfigurationTest");
}

// Parsing happens in the constructor, so an exception from parse leaves no half-filled object
// behind for a test to read by mistake.
struct Parsed
{
    explicit Parsed(std::string const& xml) : configuration(testLogger())
    {
        std::istringstream in(xml);
        // Stream and archive end with the constructor while tests read the fields later, so the
        // configuration has to hold its values itself.
        arvolt::core::serialization::XmlArchive archive(in);
        configuration.parse(archive.GetRoot());
    }
    Configuration configuration;
};

// Supplies the Name that parse insists on, so a test states just the part it is about. The
// children are inserted as raw XML without escaping.
std::string service(std::string const& children)
{
    return "<Service><Name>Link2</Name><Type>BrokerLink2</Type>" + children + "</Service>";
}

// The tag is a parameter because children of Bindings count as bindings under another name too.
// For example, binding("", "Other") gives an Other element with stream s and topic t, and the
// round trip test expects it to be read.
std::string binding(std::string const& fields, std::string const& element = "Binding")
{
    return "<" + element + "><Stream>s</Stream><Topic>t</Topic>" + fields + "</" + element + ">";
}

// Writes the configuration and reads the result again.
std::string written(Configuration const& configuration)
{
    arvolt::core::serialization::XmlArchive archive("Service");
    auto root = archive.GetRoot();
    // Name and Type are put on the root before serialize adds its part. Without a Name the text
    // could not be parsed again, because parse treats it as mandatory.
    root.AddNode("Name", 2).SetValue(configuration.name);
    root.AddNode("Type", 2).SetValue(configuration.type);
    configuration.serialize(root);
    std::ostringstream out;
    archive.Save(out);
    return out.str();
}

} // namespace

TEST(Mqtt2Configuration, OnlyNameAndTypeGiveEveryDefault)
{
    Parsed const p(service(""));
    Configuration const& c = p.configuration;
    EXPECT_EQ(c.name, "Link2");
    EXPECT_EQ(c.type, "BrokerLink2");
    EXPECT_EQ(c.maxQueueBufferSize, 65536u);
    EXPECT_EQ(c.overflowStrategy, arvolt::mqtt2::Blocking);
    EXPECT_TRUE(c.enableConnection);
    EXPECT_EQ(c.publishErrorTolerance, 5u);
    EXPECT_TRUE(c.getBindings().empty());
    auto const& o = c.connectOptions;
    // The URI is put together from the BrokerAddress, BrokerPort and EnableSSL keys, so this one
    // value covers the defaults of all three: localhost, 1883 and no SSL.
    EXPECT_EQ(o.serverURI, "tcp://localhost:1883");
    EXPECT_EQ(o.KeepAliveInterval, 60);
    EXPECT_EQ(o.RetryInterval, 20);
    EXPECT_EQ(o.ConnectTimeout, 30);
    EXPECT_EQ(o.InitialConnectTimeout, 0);
    EXPECT_EQ(o.ConnectRetries, 1);
    EXPECT_FALSE(o.RetryConnectWithExponentialBackoff);
    EXPECT_TRUE(o.CleanSession);
    EXPECT_TRUE(o.Reliable);
    EXPECT_FALSE(o.WillRetained);
    EXPECT_EQ(o.WillQoS, 0);
    EXPECT_EQ(o.MQTTVersion, 0);
    EXPECT_EQ(o.sslVersion, 0);
    EXPECT_FALSE(o.SSLEnableServerCertAuth);
    // Pointers keep the strings from being copied into the list, and the failure output shows the
    // unexpected text.
    for (auto const* text :
         {&o.Username, &o.Password, &o.WillTopic, &o.WillMessage, &o.SSLTrustStore, &o.SSLKeyStore,
          &o.SSLPrivateKey, &o.SSLPrivateKeyPassword, &o.SSLEnabledCipherSuites}) {
        EXPECT_TRUE(text->empty()) << *text;
    }
}

TEST(Mqtt2Configuration, EnumTextsReadAndWrite)
{
    using namespace arvolt::mqtt2;
    // Reading a strategy ignores case and falls back to Blocking. "ignorenew" is recognised, but
    // "Remove Oldest" is not because of its space, and it gives Blocking without an error.
    struct StrategyCase
    {
        char const* text;
        OVERFLOW_STRATEGY strategy;
    };
    for (auto const& c : {StrategyCase{"REMOVEOLDEST", RemoveOldest}, StrategyCase{"ignorenew", IgnoreNew},
                          StrategyCase{"Remove Oldest", Blocking}, StrategyCase{"", Blocking},
                          StrategyCase{"blocking", Blocking}}) {
        EXPECT_EQ(overflowStrategyFromString(c.text), c.strategy) << c.text;
        // The same text also goes through a whole document, so the test notices if parse stops
        // agreeing with the converter. The empty case becomes an empty element here, not a missing
        // one.
        Parsed const p(service(std::string("<OverflowStrategy>") + c.text + "</OverflowStrategy>"));
        EXPECT_EQ(p.configuration.overflowStrategy, c.strategy) << c.text;
    }
    EXPECT_EQ(overflowStrategyToString(RemoveOldest), "RemoveOldest");
    EXPECT_EQ(overflowStrategyToString(IgnoreNew), "IgnoreNew");
    EXPECT_EQ(overflowStrategyToString(static_cast<OVERFLOW_STRATEGY>(7)), "Blocking");

    struct DirectionCase
    {
        std::string field;
        DIRECTION direction;
    };
    // The empty field leaves the Direction element out altogether, which means Out.
    for (auto const& c : {DirectionCase{"<Direction>IN</Direction>", In},
                          DirectionCase{"<Direction>oUt</Direction>", Out}, DirectionCase{"", Out}}) {
        Parsed const p(service("<Bindings>" + binding(c.field) + "</Bindings>"));
        ASSERT_EQ(p.configuration.getBindings().size(), 1u) << c.field;
        EXPECT_EQ(p.configuration.getBindings()[0].Direction, c.direction) << c.field;
    }
    EXPECT_EQ(directionToString(In), "In");
    EXPECT_EQ(directionToString(Out), "Out");
    try {
        // Unlike an unknown strategy, an unknown direction has no fallback. "input" merely starts
        // like a valid text and is refused, so the match covers the whole word.
        Parsed const p(service("<Bindings>" + binding("<Direction>input</Direction>") + "</Bindings>"));
        FAIL() << "parsed";
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "Undefined direction parameter used.");
    }
    EXPECT_THROW(directionToString(static_cast<DIRECTION>(2)), std::invalid_argument);
}

TEST(Mqtt2Configuration, AQoSOutsideZeroToTwoIsLoggedAndThrownNamingTheStream)
{
    for (char const* qos : {"3", "-1"}) {
        // A new capture for each pass keeps the messages of "3" out of the comparison for "-1".
        arvolt::testsupport::ScopedCapture log(testLogger());
        try {
            // The bad binding stands between two valid ones, so the message has to name the stream
            // that failed and not simply the first or last one.
            Parsed const p(service("<Bindings>" + binding("<QoS>0</QoS>") +
                                   "<Binding><Stream>bad</Stream><QoS>" + qos + "</QoS></Binding>" +
                                   binding("") + "</Bindings>"));
            FAIL() << qos;
        } catch (Poco::SyntaxException const& e) {
            std::string const text =
                "Wrong QoS value for input stream 'bad'. Please fix the configuration, QoS = [0,1,2].";
            // Poco's what() returns just the name of the exception class, so the text is read with
            // message().
            EXPECT_EQ(e.message(), text);
            // Comparing the whole list also proves that the error is logged exactly once, with the
            // same words as the exception.
            EXPECT_EQ(log.channel().texts(Poco::Message::PRIO_ERROR), std::vector<std::string>{text});
        }
    }
    // A missing QoS and one that is not a number both read as 0. The range error is kept for
    // values that are numbers, such as 3 or -1.
    for (char const* field : {"", "<QoS>x</QoS>"}) {
        Parsed const p(service("<Bindings>" + binding(field) + "</Bindings>"));
        EXPECT_EQ(p.configuration.getBindings()[0].QoS, 0) << field;
    }
}

TEST(Mqtt2Configuration, AMissingNameBreaksTheMandatoryRule)
{
    Configuration c(testLogger());
    // Written out by hand because service() would add the Name that has to be absent here.
    std::istringstream in("<Service><Type>BrokerLink2</Type></Service>");
    arvolt::core::serialization::XmlArchive archive(in);
    try {
        c.parse(archive.GetRoot());
        FAIL() << "parsed";
    } catch (arvolt::core::serialization::SerializationException const& e) {
        std::string const text = e.what();
        // rfind with position 0 tests for a prefix: it gives 0 if the text starts this way and
        // npos otherwise. The full path of the value is left open, apart from its ending in Name.
        EXPECT_EQ(text.rfind("Value at position '", 0), 0u) << text;
        EXPECT_NE(text.find("Name' broke rule 'Is mandatory'."), std::string::npos) << text;
        EXPECT_EQ(text.find("Reason"), std::string::npos) << text;
    }
}

TEST(Mqtt2Configuration, SslUriAndEveryKeyAreWrittenBack)
{
    // The values checked after the second parse differ from the defaults wherever a lost key must
    // be noticed. If KeepAliveInterval were not written, the second parse would give 60 instead of
    // 7.
    Parsed const first(service(
        "<MaxQueueBufferSize>100</MaxQueueBufferSize><OverflowStrategy>removeoldest"
        "</OverflowStrategy><EnableConnection>false</EnableConnection>"
        "<PublishErrorTolerance>2</PublishErrorTolerance><Bindings>" +
        binding("<QoS>2</QoS><Retained>true</Retained><Direction>in</Direction>") + binding("", "Other") +
        "</Bindings><ConnectionOptions><BrokerAddress>broker.local</BrokerAddress>"
        "<BrokerPort>8883</BrokerPort><EnableSSL>true</EnableSSL>"
        "<KeepAliveInterval>7</KeepAliveInterval><Username>u</Username>"
        "<Password>p</Password><SSLTrustStore>/etc/ca.pem</SSLTrustStore>"
        "<SSLEnableServerCertAuth>true</SSLEnableServerCertAuth><MQTTVersion>4</MQTTVersion>"
        "</ConnectionOptions>"));
    Configuration const& a = first.configuration;
    EXPECT_EQ(a.connectOptions.serverURI, "ssl://broker.local:8883");
    ASSERT_EQ(a.getBindings().size(), 2u);

    std::string const text = written(a);
    // The input used child elements, while the written text carries attributes such as
    // Direction="In". Parsing it again shows that both forms are accepted.
    Parsed const second(text);
    Configuration const& b = second.configuration;
    EXPECT_EQ(b.maxQueueBufferSize, 100u) << text;
    EXPECT_EQ(b.overflowStrategy, arvolt::mqtt2::RemoveOldest);
    EXPECT_NE(text.find("RemoveOldest"), std::string::npos);
    EXPECT_FALSE(b.enableConnection);
    EXPECT_EQ(b.publishErrorTolerance, 2u);
    // Compares the bindings as values and in order, including the one that came from the Other
    // element.
    EXPECT_EQ(b.getBindings(), a.getBindings());
    EXPECT_NE(text.find("Direction=\"In\""), std::string::npos) << text;
    // The second binding had no Direction, yet its default is written out.
    EXPECT_NE(text.find("Direction=\"Out\""), std::string::npos) << text;
    EXPECT_EQ(b.connectOptions.serverURI, "ssl://broker.local:8883");
    // The URI is split into its parts again on writing, and this also fixes the order of the two
    // attributes.
    EXPECT_NE(text.find("BrokerPort=\"8883\" EnableSSL=\"true\""), std::string::npos) << text;
    EXPECT_EQ(b.connectOptions.KeepAliveInterval, 7);
    EXPECT_EQ(b.connectOptions.Username, "u");
    EXPECT_EQ(b.connectOptions.Password, "p");
    EXPECT_EQ(b.connectOptions.SSLTrustStore, "/etc/ca.pem");
    EXPECT_TRUE(b.connectOptions.SSLEnableServerCertAuth);
    EXPECT_EQ(b.connectOptions.MQTTVersion, 4);
    // Every key, defaults included.
    for (char const* key : {"RetryInterval", "ConnectTimeout", "InitialConnectTimeout", "ConnectRetries",
                            "RetryConnectWithExponentialBackoff", "CleanSession", "Reliable", "WillTopic",
                            "WillMessage", "WillRetained", "WillQoS", "SSLKeyStore", "SSLPrivateKey",
                            "SSLPrivateKeyPassword", "SSLEnabledCipherSuites"}) {
        // The leading space keeps ConnectTimeout from matching inside InitialConnectTimeout. The
        // equals sign does the same at the other end, for SSLPrivateKey and SSLPrivateKeyPassword.
        EXPECT_NE(text.find(std::string(" ") + key + "=\""), std::string::npos) << key;
    }
}

TEST(Mqtt2Configuration, BindingsAreAddedAndRemovedByValue)
{
    Configuration c(testLogger());
    Binding one{"s", "t", 1, false, arvolt::mqtt2::Out};
    c.addBinding(one);
    // Equal bindings are kept twice; adding does not look for duplicates.
    c.addBinding(one);
    EXPECT_EQ(c.getBindings().size(), 2u);
    Binding other = one;
    other.QoS = 2;
    // Differs in QoS alone, and that is enough for it to match nothing. removeBinding then leaves
    // the list as it is, without an error.
    c.removeBinding(other);
    EXPECT_EQ(c.getBindings().size(), 2u);
    // Takes away a single one of the two equal entries.
    EXPECT_TRUE(c.removeOneBinding(one));
    EXPECT_EQ(c.getBindings().size(), 1u);
    c.addBinding(one);
    // The list holds two equal entries again, and removeBinding drops both in one call, in
    // contrast to removeOneBinding.
    c.removeBinding(one);
    EXPECT_TRUE(c.getBindings().empty());
    EXPECT_FALSE(c.removeOneBinding(one));
}
