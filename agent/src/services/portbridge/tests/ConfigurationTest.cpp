/*
 * Feeds small XML service nodes to the configuration reader and checks the options, exception
 * texts and log records that come out. The tests start from a Node that works, replace or remove
 * parts of it, and hand it to parse(), which turns two kinds of exception into prefixed strings so
 * that success and failure can be compared alike. The cases separate defaults taken silently,
 * values kept exactly as written, and refusals with their reasons. The last test covers the TLS
 * context factory, which needs no XML.
 */
#include "Configuration.h"
#include "SecurityContextFactory.h"

#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/testsupport/LogCapture.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using arvolt::ServiceInitException;
using arvolt::core::serialization::SerializationException;
using arvolt::core::serialization::XmlArchive;
using arvolt::testsupport::ScopedCapture;
using arvolt::tunnelagent::Configuration;
using arvolt::tunnelagent::ConnectOptions;
using arvolt::tunnelagent::SecurityContextFactory;

std::string const reason = "Service initialization failed. Reason: ";

// A working node; each part replaceable.
struct Node
{
    // The value is false because the default is true, and HttpPort below is 80 where the default
    // is 8000, so a reader that ignored these elements would be noticed.
    std::string head = "<Name>Tunnel</Name><Type>PortBridge</Type><EnableConnection>false</EnableConnection>";
    bool options = true;
    // Spliced into the XML without escaping, so a replacement must be valid markup; plain quotes
    // are allowed in element text. Both passwords contain "Secret", the word that the log test
    // searches for.
    std::string identity =
        "<DomainId>dom-1</DomainId><DeviceId>dev-7</DeviceId><DeviceName>Scanner \"A\"</DeviceName>"
        "<DeviceDescription>lab</DeviceDescription>"
        "<ReflectorURI>https://127.0.0.1:8443/path</ReflectorURI>"
        "<DevicePassword>tunnel-Secret1</DevicePassword><Host>127.0.0.1</Host>"
        "<Ports>22;80</Ports><HttpPort>80</HttpPort>";
    bool security = true;
    std::string securityBody = "<TLSVersion>TLSv1.2</TLSVersion>"
                               "<CertificationAuthorityPath>/etc/ca.pem</CertificationAuthorityPath>"
                               "<CertificatePath>/var/dev.crt</CertificatePath>"
                               "<PrivateKeyPath>/var/dev.key</PrivateKeyPath>"
                               "<PrivateKeyPassword>key-Secret2</PrivateKeyPassword>";

    std::string xml() const
    {
        std::string text = "<Service>" + head;
        // The security node is nested in the options node, so clearing options drops it as well,
        // whatever security says.
        if (options) {
            text += "<WebTunnelAgentOptions>" + identity;
            if (security) {
                text += "<SecurityContext>" + securityBody + "</SecurityContext>";
            }
            text += "</WebTunnelAgentOptions>";
        }
        return text + "</Service>";
    }
};

struct Parsed
{
    arvolt::tunnelagent::ConfigOptions config;
    ConnectOptions connect;
    std::string error; // empty when the reading succeeded
    std::vector<std::string> log;
};

Parsed parse(Node const& node)
{
    Poco::Logger& logger = Poco::Logger::get("portbridge-config-test");
    // The capture has to stand before the reader runs, and its texts are copied out before it goes
    // out of scope.
    ScopedCapture capture(logger);
    std::istringstream text(node.xml());
    XmlArchive archive(text);
    Configuration configuration(logger);
    Parsed parsed;
    try {
        configuration.parse(archive.GetRoot());
    } catch (ServiceInitException const& e) {
        parsed.error = std::string("init: ") + e.what();
    } catch (SerializationException const& e) {
        parsed.error = std::string("rule: ") + e.what();
    }
    // Read after a failure too, so these then show what the reader held when it stopped.
    // Exceptions of other types are not caught and fail the test.
    parsed.config = configuration.getConfigOptions();
    parsed.connect = configuration.getConnectOptions();
    parsed.log = capture.channel().texts();
    return parsed;
}

// Cuts the first such element together with its tags. For a one-letter element holding one
// character at the start of the text, begin is 0, end is 4 and the closing tag has 4 characters,
// so 8 are erased. The bracket in the search keeps Name from matching inside DeviceName.
std::string without(std::string text, std::string const& element)
{
    std::string::size_type const begin = text.find("<" + element + ">");
    std::string const close = "</" + element + ">";
    std::string::size_type const end = text.find(close);
    // EXPECT is used because ASSERT needs a function returning void. If the element is absent, the
    // failure is recorded and erase() then throws std::out_of_range.
    EXPECT_NE(begin, std::string::npos) << element;
    return text.erase(begin, end + close.size() - begin);
}

TEST(PortBridgeConfiguration, ReadsEveryOptionOfAWorkingNode)
{
    Parsed const p = parse(Node());
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.log.empty());
    EXPECT_EQ(p.config.name, "Tunnel");
    EXPECT_EQ(p.config.type, "PortBridge");
    EXPECT_FALSE(p.config.enableConnection);
    EXPECT_EQ(p.connect.domainId, "dom-1");
    EXPECT_EQ(p.connect.deviceId, "dev-7");
    EXPECT_EQ(p.connect.deviceName, "Scanner \"A\"");
    EXPECT_EQ(p.connect.deviceDescription, "lab");
    EXPECT_EQ(p.connect.reflectorUri, "https://127.0.0.1:8443/path");
    EXPECT_EQ(p.connect.userName, "dev-7@dom-1");
    EXPECT_EQ(p.connect.devicePassword, "tunnel-Secret1");
    EXPECT_EQ(p.connect.host, "127.0.0.1");
    EXPECT_EQ(p.connect.ports, "22;80");
    EXPECT_EQ(p.connect.httpPort, 80);
    EXPECT_EQ(p.connect.securityOptions.tlsVersion, "TLSv1.2");
    EXPECT_EQ(p.connect.securityOptions.certificationAuthorityPath, "/etc/ca.pem");
    EXPECT_EQ(p.connect.securityOptions.certificatePath, "/var/dev.crt");
    EXPECT_EQ(p.connect.securityOptions.privateKeyPath, "/var/dev.key");
    EXPECT_EQ(p.connect.securityOptions.privateKeyPassword, "key-Secret2");
}

TEST(PortBridgeConfiguration, MissingOrUnreadableSwitchesAndNumbersTakeTheirDefaultsSilently)
{
    Node missing;
    missing.head = without(missing.head, "EnableConnection");
    missing.identity = without(missing.identity, "HttpPort");
    missing.securityBody = without(missing.securityBody, "TLSVersion");
    Node unreadable;
    unreadable.head = "<Name>T</Name><Type>PortBridge</Type><EnableConnection>perhaps</EnableConnection>";
    // The good element is removed before the unreadable one is added, so the reader has no other
    // value to find.
    unreadable.identity = without(unreadable.identity, "HttpPort") + "<HttpPort>eighty</HttpPort>";
    for (Node const& node : {missing, unreadable}) {
        Parsed const p = parse(node);
        ASSERT_EQ(p.error, "") << node.xml();
        EXPECT_TRUE(p.log.empty());
        EXPECT_TRUE(p.config.enableConnection);
        EXPECT_EQ(p.connect.httpPort, 8000);
        // The unreadable node still carries TLSv1.2 in its text, so for that node this is no test
        // of the default.
        EXPECT_EQ(p.connect.securityOptions.tlsVersion, "TLSv1.2");
    }
}

TEST(PortBridgeConfiguration, KeepsValuesAsReadAndLeavesOptionalTextsEmpty)
{
    Node node;
    // Replaces the whole identity, so DeviceName, DeviceDescription, DevicePassword and Host are
    // absent and must come back empty without an error. The spaces, the empty entry between the
    // semicolons and the port above 65535 show that this stage neither trims nor checks ranges.
    node.identity = "<DomainId> d </DomainId><DeviceId>a@b</DeviceId><ReflectorURI>https://r</ReflectorURI>"
                    "<Ports> 22 ;; 80 </Ports><HttpPort>70000</HttpPort>";
    Parsed const p = parse(node);
    ASSERT_EQ(p.error, "");
    // DeviceId a@b, then "@", then the untrimmed domain " d ".
    EXPECT_EQ(p.connect.userName, "a@b@ d ");
    EXPECT_EQ(p.connect.ports, " 22 ;; 80 ");
    EXPECT_EQ(p.connect.httpPort, 70000);
    EXPECT_EQ(p.connect.deviceName, "");
    EXPECT_EQ(p.connect.deviceDescription, "");
    EXPECT_EQ(p.connect.devicePassword, "");
    EXPECT_EQ(p.connect.host, "");
}

TEST(PortBridgeConfiguration, RefusesIncompleteNodesWithTheirReasons)
{
    struct Case
    {
        char const* what;
        Node node;
        std::string error;
        std::vector<std::string> log; // exact records; "rule" marks the serializer's warning
    };
    std::string const missingOptions = "WebTunnelAgent Configuration: Missing `WebTunnelAgentOptions` Node";
    std::string const missingCa = "WebTunnelAgent Configuration: Missing `CertificationAuthorityPath` option";
    std::vector<Case> cases;
    for (char const* key : {"Name", "Type"}) {
        // Here "rule" is a marker, not a text to match: the loop below checks the message around
        // the position and leaves the position itself open.
        Case c{key, Node(), "rule", {"rule"}};
        c.node.head = without(c.node.head, key);
        cases.push_back(c);
    }
    for (char const* key : {"DomainId", "DeviceId", "ReflectorURI", "Ports"}) {
        Case c{key, Node(), "rule", {"rule"}};
        c.node.identity = without(c.node.identity, key);
        cases.push_back(c);
    }
    Case noOptions{"options", Node(), "init: " + reason + missingOptions, {missingOptions}};
    noOptions.node.options = false;
    cases.push_back(noOptions);
    // Unlike the missing options node, this refusal leaves no log record. Its text has apostrophes
    // around the node name where the others have backquotes, and the comparison is exact.
    Case noSecurity{"security",
                    Node(),
                    "init: " + reason + "WebTunnelAgent Configuration: Missing 'SecurityContext' Node",
                    {}};
    noSecurity.node.security = false;
    cases.push_back(noSecurity);
    Case noCa{"ca", Node(), "init: " + reason + missingCa, {missingCa}};
    noCa.node.securityBody = without(noCa.node.securityBody, "CertificationAuthorityPath");
    cases.push_back(noCa);
    // An element that is present but empty is refused with the same text as an absent one.
    Case emptyCa{"empty ca", Node(), "init: " + reason + missingCa, {missingCa}};
    emptyCa.node.securityBody = "<CertificationAuthorityPath></CertificationAuthorityPath>"
                                "<CertificatePath>/c</CertificatePath><PrivateKeyPath>/k</PrivateKeyPath>";
    cases.push_back(emptyCa);

    for (Case const& c : cases) {
        Parsed const p = parse(c.node);
        if (c.error == "rule") {
            EXPECT_EQ(p.error.rfind("rule: Value at position '", 0), 0u) << c.what << ": " << p.error;
            EXPECT_NE(p.error.find("' broke rule 'Is mandatory'."), std::string::npos) << c.what;
            ASSERT_EQ(p.log.size(), 1u) << c.what;
            // The logged record must equal the exception text, to which parse() has added "rule:
            // ".
            EXPECT_EQ("rule: " + p.log[0], p.error) << c.what;
        } else {
            EXPECT_EQ(p.error, c.error) << c.what;
            EXPECT_EQ(p.log, c.log) << c.what;
        }
    }
}

TEST(PortBridgeConfiguration, OldTlsVersionsAreWarnedAboutAndNoSecretIsLogged)
{
    for (std::string const version : {"TLSv1", "TLSv1.1"}) {
        Node node;
        node.securityBody =
            "<TLSVersion>" + version + "</TLSVersion>" + without(node.securityBody, "TLSVersion");
        Parsed const p = parse(node);
        ASSERT_EQ(p.error, "");
        // The options keep the old version as written; it is the warning that announces TLSv1.2,
        // and the factory test below pins the usage that results.
        EXPECT_EQ(p.connect.securityOptions.tlsVersion, version);
        ASSERT_EQ(p.log.size(), 1u);
        EXPECT_NE(p.log[0].find("TLSv1.2 is used"), std::string::npos);
    }
    // A refused node is used because it is known to log a record; a silent one would let the loop
    // pass without checking anything.
    Node noCa;
    noCa.securityBody = without(noCa.securityBody, "CertificationAuthorityPath");
    for (std::string const& line : parse(noCa).log) {
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
    }
}

TEST(PortBridgeSecurityContextFactory, EveryVersionTextGivesTheTls12ClientUsage)
{
    SecurityContextFactory const factory;
    // Newer, lower-case and empty texts are included to show that the result does not depend on
    // the argument.
    for (char const* version : {"TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3", "tlsv1.2", ""}) {
        EXPECT_EQ(factory.getTLSClientContextUsage(version), Poco::Net::Context::TLSV1_2_CLIENT_USE)
            << version;
    }
    // Compared as exact text, so reordering or dropping an entry of the OpenSSL cipher string
    // fails here.
    EXPECT_EQ(std::string(SecurityContextFactory::cipherList),
              "ALL:!ADH:!LOW:!EXP:!MD5:!aNULL:!eNULL:@STRENGTH");
}

} // namespace
