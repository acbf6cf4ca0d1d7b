/*
 * Checks how the provisioning parser turns a service's XML into options, and which failure it
 * gives when a part is missing or wrong. Each test builds a working configuration, alters one or
 * more sections as text and hands it to a helper that runs a new parser and gathers options,
 * names, error text and log lines into one result. Errors carry a prefix that tells the two
 * exception types apart, so tests can compare plain strings. Text replacement also checks that the
 * fragment was there, because an edit that changes nothing would test the working configuration
 * instead.
 */
#include "ProvisioningConfigurationParser.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/testsupport/LogCapture.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using arvolt::DeviceProvisioningOptions;
using arvolt::ProvisioningConfigurationParser;
using arvolt::ServiceInitException;
using arvolt::core::serialization::SerializationException;
using arvolt::core::serialization::XmlArchive;
using arvolt::testsupport::ScopedCapture;

// Opening of the expected text for each ServiceInitException. The cases put "init: " before it,
// which is the prefix parse adds, not part of the exception's own message.
std::string const reason = "Service initialization failed. Reason: ";

// Holds a Username on purpose: this security class must leave it unread, so the first test expects
// an empty username although the XML supplies one.
std::string const clientContext = "<SecurityContext><Class>ClientSideCertificate</Class>"
                                  "<CertificationAuthorityPath>/etc/dps/ca.pem</CertificationAuthorityPath>"
                                  "<CertificatePath>/var/dev/device.crt</CertificatePath>"
                                  "<PrivateKeyPath>/var/dev/device.key</PrivateKeyPath>"
                                  "<PrivateKeyPassword>cloud-key-Secret1</PrivateKeyPassword>"
                                  "<Username>not-read</Username></SecurityContext>";
// The mirror of clientContext: BasicAuth reads the user name and password, while the
// CertificatePath given here must stay out of the options.
std::string const basicContext = "<SecurityContext><Class>BasicAuth</Class>"
                                 "<CertificationAuthorityPath>/etc/sign/ca.pem</CertificationAuthorityPath>"
                                 "<CertificatePath>/not/read.crt</CertificatePath>"
                                 "<Username>device-user</Username><Password>basic-Secret2</Password>"
                                 "</SecurityContext>";
// Kept apart from the signing section so that a test can cut it out whole and put it back at
// another level of the XML.
std::string const subject = "<CertificateConfig><Country>DE</Country><State>Bavaria</State>"
                            "<Locality>Munich</Locality><Organization>Arvolt</Organization>"
                            "<CommonName>device-1</CommonName><PasswordPhrase>phrase-Secret3</PasswordPhrase>"
                            "</CertificateConfig>";

// A working configuration, each section replaceable.
struct Config
{
    // Name and Type sit directly under Service, outside the provisioning options, so they can be
    // broken independently of the rest.
    std::string head = "<Name>Enrol</Name><Type>CertEnrol</Type>";
    // False drops the whole DeviceProvisioningOptions element, and with it retry, cloud, signing
    // and extra, whatever those strings hold.
    bool provisioning = true;
    std::string retry = "<RetryInterval>5000</RetryInterval>";
    // The Name element comes before the security context, and replaced changes the first match
    // only, so edits should name a complete element with its value.
    std::string cloud =
        "<Cloud><Name>Azure</Name><GlobalDeviceEndPoint>dps.example.net:8443</GlobalDeviceEndPoint>"
        "<IDScope>0ne00012345</IDScope><CertFilePath>/ignored</CertFilePath>" +
        clientContext + "</Cloud>";
    // CsrData is present only to show that it is ignored: the options must come back with an empty
    // csrData.
    std::string signing = "<SigningRequestOptions><Uri>https://sign.example.net/api/csr?x=1</Uri>"
                          "<CsrData>not read</CsrData>" +
                          subject + basicContext + "</SigningRequestOptions>";
    // Goes in as the last child of DeviceProvisioningOptions. Tests use it to place a valid
    // element at a level where the parser must not pick it up.
    std::string extra;

    std::string xml() const
    {
        // Sections are joined without any checking, so an empty section string simply leaves its
        // element out of the document.
        std::string text = "<Service>" + head;
        if (provisioning) {
            text += "<DeviceProvisioningOptions>" + retry + cloud + signing + extra +
                    "</DeviceProvisioningOptions>";
        }
        return text + "</Service>";
    }
};

// Everything a test looks at after parsing, copied out so that it outlives the parser, the archive
// and the log captures, which end with parse.
struct Parsed
{
    DeviceProvisioningOptions options;
    std::string name;
    std::string type;
    std::string error; // empty when the reading succeeded
    // Lines from the parser's own logger come first, then those of the root logger, so the order
    // between the two loggers is not kept.
    std::vector<std::string> log;
};

// Runs one configuration through a new parser. The two expected exception types become text in
// error; anything else escapes and fails the calling test.
Parsed parse(Config const& config)
{
    Poco::Logger& logger = Poco::Logger::get("certenrol-parser-test");
    // Both loggers are captured, so a test that expects silence also notices a message written to
    // the root logger instead of the one given to the parser.
    ScopedCapture own(logger);
    ScopedCapture root(Poco::Logger::root());
    // Declared before the archive that is built on it, so the stream is destroyed after the
    // archive.
    std::istringstream text(config.xml());
    XmlArchive archive(text);
    ProvisioningConfigurationParser parser(logger);
    Parsed parsed;
    try {
        parser.parseDeviceProvisioningOptions(archive.GetRoot());
    } catch (ServiceInitException const& e) {
        // The prefix records the exception type. Without it, a broken rule and a failed
        // initialization could not be told apart once they are strings.
        parsed.error = std::string("init: ") + e.what();
    } catch (SerializationException const& e) {
        parsed.error = std::string("rule: ") + e.what();
    }
    // Also read after a failure, so in that case the options are whatever the parser holds by
    // then. Tests check error before they rely on them.
    parsed.options = parser.configOptions();
    parsed.name = parser.getServiceName();
    parsed.type = parser.getServiceType();
    for (ScopedCapture* capture : {&own, &root}) {
        for (std::string const& line : capture->channel().texts()) {
            parsed.log.push_back(line);
        }
    }
    return parsed;
}

// Works on its own copy of the text and changes the first match only. A fragment that is not found
// fails the test but returns the text unchanged, because a fatal assertion cannot be used in a
// function that returns a value.
std::string replaced(std::string text, std::string const& from, std::string const& to)
{
    std::string::size_type const at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ProvisioningConfigurationParser, ReadsEveryOptionOfAWorkingConfiguration)
{
    Parsed const parsed = parse(Config());
    // Fatal, so that a failed parse shows its error text instead of a long list of option
    // mismatches.
    ASSERT_EQ(parsed.error, "");
    // A complete configuration must parse without a single captured line, warnings included.
    EXPECT_TRUE(parsed.log.empty());
    EXPECT_EQ(parsed.name, "Enrol");
    EXPECT_EQ(parsed.type, "CertEnrol");
    DeviceProvisioningOptions const& o = parsed.options;
    EXPECT_EQ(o.retryInterval, 5000);

    EXPECT_EQ(o.cloudOptions.globalDeviceEndPoint, "dps.example.net:8443");
    EXPECT_EQ(o.cloudOptions.idScope, "0ne00012345");
    EXPECT_EQ(o.cloudOptions.apiVersion, "");
    arvolt::SecurityContextOptions const& cloud = o.cloudOptions.securityContext;
    EXPECT_EQ(cloud.securityClass, "ClientSideCertificate");
    EXPECT_EQ(cloud.certificationAuthorityPath, "/etc/dps/ca.pem");
    EXPECT_EQ(cloud.certificatePath, "/var/dev/device.crt");
    EXPECT_EQ(cloud.privateKeyPath, "/var/dev/device.key");
    EXPECT_EQ(cloud.privateKeyPassword, "cloud-key-Secret1");
    // The XML does contain a Username here; it stays empty because the class is
    // ClientSideCertificate.
    EXPECT_EQ(cloud.username, "");

    arvolt::SigningRequestOptions const& signing = o.signingRequestOptions;
    EXPECT_EQ(signing.uri, "https://sign.example.net/api/csr?x=1");
    EXPECT_EQ(signing.csrData, "");
    EXPECT_EQ(signing.certificateConfig.country, "DE");
    EXPECT_EQ(signing.certificateConfig.state, "Bavaria");
    EXPECT_EQ(signing.certificateConfig.locality, "Munich");
    EXPECT_EQ(signing.certificateConfig.organization, "Arvolt");
    EXPECT_EQ(signing.certificateConfig.commonName, "device-1");
    EXPECT_EQ(signing.certificateConfig.passwordPhrase, "phrase-Secret3");
    EXPECT_EQ(signing.securityContext.securityClass, "BasicAuth");
    EXPECT_EQ(signing.securityContext.certificationAuthorityPath, "/etc/sign/ca.pem");
    EXPECT_EQ(signing.securityContext.username, "device-user");
    EXPECT_EQ(signing.securityContext.password, "basic-Secret2");
    // A CertificatePath was supplied for this BasicAuth context, so the empty value shows that
    // fields are chosen by class and not by what is present.
    EXPECT_EQ(signing.securityContext.certificatePath, "");
    EXPECT_EQ(signing.securityContext.privateKeyPath, "");
    EXPECT_EQ(signing.securityContext.privateKeyPassword, "");
}

// A missing, empty or unreadable interval is no error: the parser takes 60000 and neither throws
// nor logs.
TEST(ProvisioningConfigurationParser, RetryIntervalFallsBackSilently)
{
    struct Case
    {
        char const* retry;
        int expected;
    };
    // The value 12.5 must give 60000, not 12: a number with a fraction is rejected as a whole
    // rather than cut short. The 5000 case shows that a valid value still gets through.
    for (Case const& c :
         {Case{"", 60000}, Case{"<RetryInterval>soon</RetryInterval>", 60000},
          Case{"<RetryInterval></RetryInterval>", 60000}, Case{"<RetryInterval>5000</RetryInterval>", 5000},
          Case{"<RetryInterval>12.5</RetryInterval>", 60000}}) {
        SCOPED_TRACE(c.retry);
        Config config;
        config.retry = c.retry;
        Parsed const parsed = parse(config);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.options.retryInterval, c.expected);
        EXPECT_TRUE(parsed.log.empty());
    }
}

// Leaves out what the parser treats as optional and checks the values that stand in: class NoAuth
// for signing without a security context, and empty strings elsewhere.
TEST(ProvisioningConfigurationParser, OptionalPartsTakeTheirDefaults)
{
    Config config;
    // The inner call removes the complete security context, the outer one the common name. Each
    // fails the test if its fragment is no longer in the section.
    config.signing =
        replaced(replaced(config.signing, basicContext, ""), "<CommonName>device-1</CommonName>", "");
    config.signing = replaced(config.signing, "<PasswordPhrase>phrase-Secret3</PasswordPhrase>", "");
    // Placed beside Cloud, not inside it, so the cloud options must still report an empty
    // apiVersion.
    config.extra = "<ApiVersion>1999-01-01</ApiVersion>";
    Parsed const parsed = parse(config);
    ASSERT_EQ(parsed.error, "");
    for (arvolt::SecurityContextOptions const& context :
         {parsed.options.signingRequestOptions.securityContext}) {
        EXPECT_EQ(context.securityClass, "NoAuth");
        // Joining the six strings gives an empty result only if every one of them is empty, so one
        // comparison covers them all.
        EXPECT_EQ(context.certificatePath + context.privateKeyPath + context.certificationAuthorityPath +
                      context.username + context.password + context.privateKeyPassword,
                  "");
    }
    EXPECT_EQ(parsed.options.signingRequestOptions.certificateConfig.commonName, "");
    EXPECT_EQ(parsed.options.signingRequestOptions.certificateConfig.passwordPhrase, "");
    EXPECT_EQ(parsed.options.cloudOptions.apiVersion, "");

    // A private key without a pass phrase is allowed: the path is still read and the password
    // stays empty. The path itself is mandatory, as the next test shows.
    Config noPassword;
    noPassword.cloud =
        replaced(noPassword.cloud, "<PrivateKeyPassword>cloud-key-Secret1</PrivateKeyPassword>", "");
    Parsed const plainKey = parse(noPassword);
    ASSERT_EQ(plainKey.error, "");
    EXPECT_EQ(plainKey.options.cloudOptions.securityContext.privateKeyPassword, "");
    EXPECT_EQ(plainKey.options.cloudOptions.securityContext.privateKeyPath, "/var/dev/device.key");
}

// Table of single edits to a working configuration with the failure each must cause. A case
// starting with "init: " is compared in full; the others name a mandatory node and are matched by
// the end of the message.
TEST(ProvisioningConfigurationParser, EveryBrokenConfigurationFailsWithItsReason)
{
    struct Case
    {
        char const* what;
        std::function<void(Config&)> breakIt;
        std::string error; // exact for a ServiceInitException, the ending for a broken rule
    };
    // Builds only the tail of the message: rule("Uri") gives "Uri' broke rule 'Is mandatory'." The
    // quote opens earlier, before the node's position, which the cases do not spell out.
    auto const rule = [](std::string const& node) { return node + "' broke rule 'Is mandatory'."; };
    std::vector<Case> const cases = {
        {"no name", [](Config& c) { c.head = "<Type>CertEnrol</Type>"; }, rule("Name")},
        {"no type", [](Config& c) { c.head = "<Name>Enrol</Name>"; }, rule("Type")},
        {"no provisioning options", [](Config& c) { c.provisioning = false; },
         "init: " + reason + "Provisioning Configuration: Missing 'DeviceProvisioningOptions' Node"},
        {"no cloud", [](Config& c) { c.cloud = ""; },
         "init: " + reason + "Provisioning Configuration: Missing 'Cloud' Node"},
        {"no cloud name", [](Config& c) { c.cloud = replaced(c.cloud, "<Name>Azure</Name>", ""); },
         rule("Name")},
        {"cloud name in lower case",
         [](Config& c) { c.cloud = replaced(c.cloud, "<Name>Azure</Name>", "<Name>azure</Name>"); },
         "init: " + reason +
             "Check the Cloud Name option in the configuration.Cloud Name 'Azure' is only supported."},
        {"no endpoint",
         [](Config& c) {
             c.cloud =
                 replaced(c.cloud, "<GlobalDeviceEndPoint>dps.example.net:8443</GlobalDeviceEndPoint>", "");
         },
         rule("GlobalDeviceEndPoint")},
        {"no id scope", [](Config& c) { c.cloud = replaced(c.cloud, "<IDScope>0ne00012345</IDScope>", ""); },
         rule("IDScope")},
        {"no signing options", [](Config& c) { c.signing = ""; },
         "init: " + reason + "Provisioning Configuration: Missing 'SigningRequestOptions' node"},
        {"cloud and signing broken",
         [](Config& c) {
             // With two faults at once the expected reason is the cloud name, which pins the
             // order: the cloud is checked before the absence of the signing options is noticed.
             c.signing = "";
             c.cloud = replaced(c.cloud, "<Name>Azure</Name>", "<Name>Other</Name>");
         },
         "init: " + reason +
             "Check the Cloud Name option in the configuration.Cloud Name 'Azure' is only supported."},
        {"no uri",
         [](Config& c) {
             c.signing = replaced(c.signing, "<Uri>https://sign.example.net/api/csr?x=1</Uri>", "");
         },
         rule("Uri")},
        {"certificate config in the wrong place",
         [](Config& c) {
             // The same valid element moves one level up, to DeviceProvisioningOptions. It must
             // count as missing, so the parser may look for it only inside SigningRequestOptions.
             c.signing = replaced(c.signing, subject, "");
             c.extra = subject;
         },
         "init: " + reason + "Provisioning Configuration: Missing 'CertificateConfig' Node"},
        {"no country", [](Config& c) { c.signing = replaced(c.signing, "<Country>DE</Country>", ""); },
         rule("Country")},
        {"no state", [](Config& c) { c.signing = replaced(c.signing, "<State>Bavaria</State>", ""); },
         rule("State")},
        {"no locality", [](Config& c) { c.signing = replaced(c.signing, "<Locality>Munich</Locality>", ""); },
         rule("Locality")},
        {"no organization",
         [](Config& c) { c.signing = replaced(c.signing, "<Organization>Arvolt</Organization>", ""); },
         rule("Organization")},
        {"no security context in the cloud",
         [](Config& c) { c.cloud = replaced(c.cloud, clientContext, ""); },
         "init: " + reason +
             "Provisioning Configuration: Missing 'SecurityContext' Node in 'Cloud' (the registration needs "
             "the device's certificate)"},
        {"no class",
         [](Config& c) { c.cloud = replaced(c.cloud, "<Class>ClientSideCertificate</Class>", ""); },
         rule("Class")},
        {"class NoAuth",
         [](Config& c) {
             // NoAuth results from leaving the signing context out, but writing it as a class is
             // refused like an unknown one.
             c.signing = replaced(c.signing, "<Class>BasicAuth</Class>", "<Class>NoAuth</Class>");
         },
         "init: " + reason + "Security Class not implemented"},
        {"class in lower case",
         [](Config& c) {
             // Class names are compared with regard to case, as is the cloud name in an earlier
             // case.
             c.cloud = replaced(c.cloud, "<Class>ClientSideCertificate</Class>",
                                "<Class>clientsidecertificate</Class>");
         },
         "init: " + reason + "Security Class not implemented"},
        {"no certificate path",
         [](Config& c) {
             // Only the cloud's certificate path is removed. The one in the signing section
             // belongs to BasicAuth, where it is not read.
             c.cloud = replaced(c.cloud, "<CertificatePath>/var/dev/device.crt</CertificatePath>", "");
         },
         rule("CertificatePath")},
        {"no key path",
         [](Config& c) {
             c.cloud = replaced(c.cloud, "<PrivateKeyPath>/var/dev/device.key</PrivateKeyPath>", "");
         },
         rule("PrivateKeyPath")},
        {"no user name",
         [](Config& c) { c.signing = replaced(c.signing, "<Username>device-user</Username>", ""); },
         rule("Username")},
        {"no password",
         [](Config& c) { c.signing = replaced(c.signing, "<Password>basic-Secret2</Password>", ""); },
         rule("Password")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Config config;
        // Each case edits a new Config, so no change carries over into the next one.
        c.breakIt(config);
        Parsed const parsed = parse(config);
        // rfind with start position 0 can match only at the beginning, which makes it a prefix
        // test.
        if (c.error.rfind("init: ", 0) == 0) {
            EXPECT_EQ(parsed.error, c.error);
        } else {
            EXPECT_EQ(parsed.error.rfind("rule: Value at position '", 0), 0u) << parsed.error;
            // Tests for a matching end. The length is compared first, because otherwise the
            // subtraction of unsigned sizes would wrap around for a short message.
            EXPECT_TRUE(parsed.error.size() >= c.error.size() &&
                        parsed.error.compare(parsed.error.size() - c.error.size(), c.error.size(), c.error) ==
                            0)
                << parsed.error;
            // The broken rule is logged as a warning first.
            ASSERT_EQ(parsed.log.size(), 1u);
            // The preceding size check is fatal, so front is never called on an empty log.
            EXPECT_NE(parsed.log.front().find(c.error), std::string::npos) << parsed.log.front();
        }
        // These are the three secret values in the working configuration. None may appear in an
        // error or a captured line, whichever part was broken.
        for (char const* secret : {"cloud-key-Secret1", "basic-Secret2", "phrase-Secret3"}) {
            EXPECT_EQ(parsed.error.find(secret), std::string::npos) << parsed.error;
            for (std::string const& line : parsed.log) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }
}

} // namespace
