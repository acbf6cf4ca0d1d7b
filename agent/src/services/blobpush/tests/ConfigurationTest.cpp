/*
 * Checks how the service's XML configuration is read, defaulted, rejected and written back. Each
 * test edits a Config, a set of text fragments that together form a valid Service node, and passes
 * it to parse, which runs the real Configuration and returns a Parsed with the options, the error
 * as text, the captured logs and the rewritten XML. The tests then compare these plain values, so
 * an expected failure is an ordinary string comparison. Nothing is sent: the URLs are only read as
 * text.
 */
#include "Configuration.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/testsupport/LogCapture.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using arvolt::ServiceInitException;
using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::SerializationException;
using arvolt::core::serialization::XmlArchive;
using arvolt::testsupport::ScopedCapture;
using file_transfer::ConfigOptions;
using file_transfer::Configuration;
using file_transfer::ValidationType;

// Comes before the specific reason in the text of a ServiceInitException; the expected errors are
// built from it.
std::string const reason = "Service initialization failed. Reason: ";

// The class is given here as a child element, whereas the written form carries it as an attribute
// of SecurityContext.
std::string const basicContext = "<SecurityContext><Class>BasicAuth</Class>"
                                 "<Username>device</Username><Password>announce-Secret1</Password>"
                                 "</SecurityContext>";
// The path element has to be there even without content: for this class, leaving it out breaks a
// mandatory rule.
std::string const storageContext = "<SecurityContext><Class>SharedAccessSignature</Class>"
                                   "<CertificationAuthorityPath></CertificationAuthorityPath>"
                                   "</SecurityContext>";

// The minimal working service node, each part replaceable.
struct Config
{
    // These four elements are mandatory, so a test that replaces head has to supply them in
    // another way.
    std::string head = "<Name>Push</Name><Type>BlobPush</Type>"
                       "<RequestStream>push/request</RequestStream>"
                       "<RequestStatusStream>push/status</RequestStatusStream>";
    // Extra elements placed directly below Service, after head.
    std::string service;
    // False leaves out the whole AnnouncementOptions element, while an empty announcement text
    // still writes the element without children. The two lead to different errors; storageNode
    // works in the same way.
    bool announcementNode = true;
    std::string announcement = "<Url>http://127.0.0.1:1/announce</Url>" + basicContext;
    bool storageNode = true;
    std::string storage = storageContext;

    std::string xml() const
    {
        std::string text = "<Service>" + head + service;
        if (announcementNode) {
            text += "<AnnouncementOptions>" + announcement + "</AnnouncementOptions>";
        }
        if (storageNode) {
            text += "<StorageOptions>" + storage + "</StorageOptions>";
        }
        return text + "</Service>";
    }
};

// Holds copies of all that a parse produced, so it stays valid after the archive, the
// configuration and the log captures are gone.
struct Parsed
{
    ConfigOptions options;
    std::string error; // empty when the reading succeeded
    std::vector<std::string> serviceLog;
    std::vector<std::string> rootLog;
    // The XML from serialize; it stays empty when reading or writing threw.
    std::string written;
};

// Reads the configuration and, if that succeeds, writes it back at once, so each test that expects
// no error also runs serialize. The three caught exception types become prefixes of the error
// text; another type would escape and fail the test.
Parsed parse(Config const& config)
{
    // A logger other than the root, so that the tests can tell on which of the two a message was
    // logged.
    Poco::Logger& logger = Poco::Logger::get("blobpush-configuration-test");
    Parsed parsed;
    {
        // Both captures last until the end of this block, so their texts are copied into the
        // result before it closes.
        ScopedCapture own(logger);
        ScopedCapture root(Poco::Logger::root());
        std::istringstream text(config.xml());
        XmlArchive archive(text);
        Configuration configuration(logger);
        try {
            configuration.parse(archive.GetRoot());
            // Writing goes into a fresh archive, so the output can hold only what the options
            // carried over, not leftovers of the input.
            XmlArchive back("Service");
            NodeRef node = back.GetRoot();
            configuration.serialize(node);
            std::ostringstream out;
            back.Save(out);
            parsed.written = out.str();
        } catch (ServiceInitException const& e) {
            // The prefix keeps the exception type visible in the comparison: the same message
            // thrown as another type would not match.
            parsed.error = std::string("init: ") + e.what();
        } catch (SerializationException const& e) {
            parsed.error = std::string("rule: ") + e.what();
        } catch (std::invalid_argument const& e) {
            parsed.error = std::string("argument: ") + e.what();
        }
        // Read after a failure too, when the options may be only partly filled; the tests
        // therefore look at them only once the error is known to be empty.
        parsed.options = configuration.options();
        parsed.serviceLog = own.channel().texts();
        parsed.rootLog = root.channel().texts();
    }
    return parsed;
}

// Builds the start of the error for a mandatory value. The position is the path from the root
// element, for example Service/AnnouncementOptions/Url.
std::string ruleText(std::string const& position)
{
    return "rule: Value at position '" + position + "' broke rule 'Is mandatory'.";
}

// The default Config states no interval, report switch, block size, throttle or validation type,
// so the values expected for these are the defaults. Both logs must stay empty: using a default is
// not worth a message.
TEST(BlobPushConfiguration, MinimalNodeTakesTheDefaults)
{
    Parsed const parsed = parse(Config());
    // An assertion rather than an expectation, because the options mean nothing after an error.
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.serviceLog.empty());
    EXPECT_TRUE(parsed.rootLog.empty());
    ConfigOptions const& o = parsed.options;
    EXPECT_EQ(o.name, "Push");
    EXPECT_EQ(o.type, "BlobPush");
    EXPECT_EQ(o.requestStream, "push/request");
    EXPECT_EQ(o.requestStatusStream, "push/status");
    EXPECT_EQ(o.retryInterval, 10000u);
    EXPECT_FALSE(o.progressReport);
    EXPECT_EQ(o.storageOptions.fileChunkSize, 1000000u);
    EXPECT_EQ(o.storageOptions.throttle, 0u);
    EXPECT_EQ(o.storageOptions.validationType, ValidationType::None);
    EXPECT_EQ(o.announcementOptions.url, "http://127.0.0.1:1/announce");
    rest::SecurityContextOptions const& a = o.announcementOptions.securityContext;
    EXPECT_EQ(a.securityClass, "BasicAuth");
    EXPECT_EQ(a.username, "device");
    EXPECT_EQ(a.password, "announce-Secret1");
    // The joined text is empty only if each of the four fields is, so one comparison shows that a
    // BasicAuth context fills none of them.
    EXPECT_EQ(a.certificationAuthorityPath + a.certificatePath + a.privateKeyPath + a.privateKeyPassword, "");
    EXPECT_EQ(o.storageOptions.securityContext.securityClass, "SharedAccessSignature");
    EXPECT_EQ(o.storageOptions.securityContext.certificationAuthorityPath, "");
}

// Each stated value differs from its default, so a value that was not read would show up. A retry
// interval of 0 is accepted, unlike a block size of 0. By the formula in FileUploader.h, throttle
// 250000 and blocks of 4096 bytes give a budget of 4 * 4096 = 16384 microseconds for each block.
TEST(BlobPushConfiguration, ReadsEveryStatedValue)
{
    Config config;
    config.service = "<RetryInterval>0</RetryInterval><ProgressReport>true</ProgressReport>";
    config.storage = "<FileChunkSize>4096</FileChunkSize><Throttle>250000</Throttle>"
                     "<ValidationType>md5</ValidationType>" +
                     storageContext;
    Parsed const parsed = parse(config);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.retryInterval, 0u);
    EXPECT_TRUE(parsed.options.progressReport);
    EXPECT_EQ(parsed.options.storageOptions.fileChunkSize, 4096u);
    EXPECT_EQ(parsed.options.storageOptions.throttle, 250000u);
    EXPECT_EQ(parsed.options.storageOptions.validationType, ValidationType::MD5);
}

// Text that does not parse as the wanted type counts as not given: the default stays and neither
// logger hears of it.
TEST(BlobPushConfiguration, NumbersAndSwitchesFallBackSilently)
{
    Config config;
    config.service = "<RetryInterval>soon</RetryInterval><ProgressReport>maybe</ProgressReport>";
    // The negative size must not wrap to a huge unsigned number; it falls back to 1000000 as
    // unreadable text does.
    config.storage = "<FileChunkSize>-5</FileChunkSize><Throttle>fast</Throttle>" + storageContext;
    Parsed const parsed = parse(config);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.retryInterval, 10000u);
    EXPECT_FALSE(parsed.options.progressReport);
    EXPECT_EQ(parsed.options.storageOptions.fileChunkSize, 1000000u);
    EXPECT_EQ(parsed.options.storageOptions.throttle, 0u);
    EXPECT_TRUE(parsed.serviceLog.empty());
    EXPECT_TRUE(parsed.rootLog.empty());
}

// In contrast to numbers and switches, an unknown validation type is an error and not a reason to
// take the default.
TEST(BlobPushConfiguration, ValidationTypeTexts)
{
    struct Case
    {
        char const* element;
        char const* expected; // "None", "MD5" or the error
    };
    // The cases keep bare pointers into this string, so it has to live until the loop ends.
    std::string const undefined = "argument: Undefined validationType parameter used.";
    // Letter case does not matter, and leaving the element out gives None. The text is not
    // trimmed, so a blank before md5 makes it unknown.
    for (Case const& c : {Case{"<ValidationType>md5</ValidationType>", "MD5"},
                          Case{"<ValidationType>MD5</ValidationType>", "MD5"},
                          Case{"<ValidationType>Md5</ValidationType>", "MD5"},
                          Case{"<ValidationType>none</ValidationType>", "None"},
                          Case{"<ValidationType>None</ValidationType>", "None"},
                          Case{"<ValidationType>NONE</ValidationType>", "None"}, Case{"", "None"},
                          Case{"<ValidationType>sha256</ValidationType>", undefined.c_str()},
                          Case{"<ValidationType></ValidationType>", undefined.c_str()},
                          Case{"<ValidationType> md5</ValidationType>", undefined.c_str()}}) {
        SCOPED_TRACE(c.element);
        Config config;
        config.storage = c.element + storageContext;
        Parsed const parsed = parse(config);
        // The branch follows the actual outcome, but a wrong one still fails: an error text never
        // equals "MD5", nor a type name the error text.
        if (parsed.error.empty()) {
            EXPECT_EQ(file_transfer::validationTypeToString(parsed.options.storageOptions.validationType),
                      c.expected);
        } else {
            EXPECT_EQ(parsed.error, c.expected);
        }
    }
    // The enum's underlying type is int, so 2 is a valid value without an enumerator and gets past
    // the switch to the throw.
    EXPECT_THROW(file_transfer::validationTypeToString(static_cast<ValidationType>(2)),
                 std::invalid_argument);
    EXPECT_EQ(file_transfer::stringToValidationType("mD5"), ValidationType::MD5);
}

// Compares the complete message of each start-up failure, so a change of wording in the
// configuration code has to be repeated here.
TEST(BlobPushConfiguration, FailureReasons)
{
    struct Case
    {
        char const* what;
        Config config;
        std::string error;
    };
    // Applies one change to a fresh default Config, so that each case is valid apart from the part
    // it alters and the error can be traced to that part.
    auto with = [](auto change) {
        Config config;
        change(config);
        return config;
    };
    // Shared by the announcement cases whose class is not accepted there: NoAuth,
    // SharedAccessSignature and a name in the wrong letter case.
    std::string const notImplemented = "init: " + reason + "Security Class not implemented";
    std::string const onlySignature = "init: " + reason +
                                      "File Transfer configuration: Only 'SharedAccessSignature' "
                                      "SecurityContext is supported for 'StorageOptions'";
    // The last case gives a block size of 0, which is a readable number and so reaches the range
    // check, whereas -5 in an earlier test is replaced by the default before it.
    std::vector<Case> const cases = {
        {"no announcement node", with([](Config& c) { c.announcementNode = false; }),
         "init: " + reason + "File Transfer configuration: Missing 'AnnouncementOptions' Node"},
        {"no storage node", with([](Config& c) { c.storageNode = false; }),
         "init: " + reason + "File Transfer configuration: Missing 'StorageOptions' Node"},
        {"both checked before either is read", with([](Config& c) {
             // Two things are wrong at once: the storage node is absent and the announcement lacks
             // its URL and context. The storage error wins, which shows that both nodes are looked
             // for before the announcement's content is read.
             c.storageNode = false;
             c.announcement = "";
         }),
         "init: " + reason + "File Transfer configuration: Missing 'StorageOptions' Node"},
        {"no announcement context", with([](Config& c) { c.announcement = "<Url>http://h/</Url>"; }),
         "init: " + reason + "File Transfer configuration: Missing 'SecurityContext' Node"},
        {"no storage context", with([](Config& c) { c.storage = "<Throttle>5</Throttle>"; }),
         "init: " + reason +
             "File Transfer configuration: Missing 'SecurityContext' node inside 'StorageOptions'"},
        {"NoAuth announcement", with([](Config& c) {
             c.announcement = "<Url>u</Url><SecurityContext><Class>NoAuth</Class></SecurityContext>";
         }),
         notImplemented},
        {"signature announcement", with([](Config& c) { c.announcement = "<Url>u</Url>" + storageContext; }),
         notImplemented},
        {"lower-case class", with([](Config& c) {
             // User name and password are present, so only the spelling of the class can be the
             // cause; class names are matched with their letter case, unlike validation types.
             c.announcement = "<Url>u</Url><SecurityContext><Class>basicauth</Class><Username>a</Username>"
                              "<Password>b</Password></SecurityContext>";
         }),
         notImplemented},
        {"BasicAuth storage", with([](Config& c) { c.storage = basicContext; }), onlySignature},
        {"NoAuth storage", with([](Config& c) {
             // The path element is included so that its absence cannot be what fails; the class
             // alone is wrong.
             c.storage = "<SecurityContext><Class>NoAuth</Class>"
                         "<CertificationAuthorityPath></CertificationAuthorityPath></SecurityContext>";
         }),
         onlySignature},
        {"block size 0",
         with([](Config& c) { c.storage = "<FileChunkSize>0</FileChunkSize>" + storageContext; }),
         "init: " + reason + "FileChunkSize must not be 0"},
    };
    for (Case const& c : cases) {
        // Names the case in the failure output, as the loop runs them all from the same line.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.config).error, c.error);
    }
}

// Takes one mandatory element at a time out of the valid XML and checks three things: the
// exception names the element's path, exactly one message is logged, and it goes to the expected
// logger only.
TEST(BlobPushConfiguration, MandatoryTextsThrowTheRuleTextOnTheirLogger)
{
    struct Case
    {
        // The exact text to replace in the default XML. Each snippet has to occur there, or the
        // replace below throws std::out_of_range; the first occurrence is the one changed.
        std::string from;
        std::string to;
        std::string position;
        // True for elements inside a SecurityContext, whose errors go to the root logger; the
        // service's own elements and the announcement URL report to the service logger.
        bool onRoot;
    };
    for (Case const& c :
         {Case{"<Name>Push</Name>", "", "Service/Name", false},
          Case{"<Type>BlobPush</Type>", "", "Service/Type", false},
          Case{"<RequestStream>push/request</RequestStream>", "", "Service/RequestStream", false},
          Case{"<RequestStatusStream>push/status</RequestStatusStream>", "", "Service/RequestStatusStream",
               false},
          Case{"<Url>http://127.0.0.1:1/announce</Url>", "", "Service/AnnouncementOptions/Url", false},
          Case{"<Class>BasicAuth</Class>", "", "Service/AnnouncementOptions/SecurityContext/Class", true},
          Case{"<Username>device</Username>", "", "Service/AnnouncementOptions/SecurityContext/Username",
               true},
          Case{"<Password>announce-Secret1</Password>", "",
               "Service/AnnouncementOptions/SecurityContext/Password", true},
          Case{"<Class>SharedAccessSignature</Class>", "", "Service/StorageOptions/SecurityContext/Class",
               true},
          Case{"<CertificationAuthorityPath></CertificationAuthorityPath>", "",
               "Service/StorageOptions/SecurityContext/CertificationAuthorityPath", true}}) {
        SCOPED_TRACE(c.from);
        std::string text = Config().xml();
        text.replace(text.find(c.from), c.from.size(), c.to);
        // The edited text already holds all the parts, so head and both option nodes are switched
        // off and the whole content travels through the service field.
        Config config;
        config.head = "";
        config.announcementNode = false;
        config.storageNode = false;
        // xml() adds the Service tags again, so the outer pair is cut off here: the start tag has
        // 9 characters and both tags 19, so a text of 119 characters yields the 100 from index 9.
        config.service = text.substr(std::string("<Service>").size(),
                                     text.size() - std::string("<Service></Service>").size());
        Parsed const parsed = parse(config);
        // Only the start is compared, which leaves room for further text after the rule.
        EXPECT_EQ(parsed.error.substr(0, ruleText(c.position).size()), ruleText(c.position));
        std::vector<std::string> const& log = c.onRoot ? parsed.rootLog : parsed.serviceLog;
        std::vector<std::string> const& quiet = c.onRoot ? parsed.serviceLog : parsed.rootLog;
        // Stops here if the count is wrong, since the next line reads the first entry.
        ASSERT_EQ(log.size(), 1u);
        // The log must carry the same text as the exception, so the 6 characters of the prefix
        // added by parse are removed first.
        EXPECT_EQ(log[0], parsed.error.substr(std::string("rule: ").size()));
        EXPECT_TRUE(quiet.empty());
        // The password in the default XML contains this word, so finding it would mean that the
        // error quotes credentials. The logged text equals the error, so this covers the log as
        // well.
        EXPECT_EQ(parsed.error.find("Secret"), std::string::npos);
    }
}

// For this class the authority path and the key password may be absent without an error, although
// a storage context must state its authority path.
TEST(BlobPushConfiguration, ClientCertificateContextWithoutOptionalPaths)
{
    Config config;
    // The user name is there on purpose: it does not belong to this class, and the last check
    // shows that it is ignored.
    config.announcement = "<Url>u</Url><SecurityContext><Class>ClientSideCertificate</Class>"
                          "<CertificatePath>/dev/cert.pem</CertificatePath>"
                          "<PrivateKeyPath>/dev/key.pem</PrivateKeyPath>"
                          "<Username>not-read</Username></SecurityContext>";
    Parsed const parsed = parse(config);
    ASSERT_EQ(parsed.error, "");
    rest::SecurityContextOptions const& a = parsed.options.announcementOptions.securityContext;
    EXPECT_EQ(a.certificatePath, "/dev/cert.pem");
    EXPECT_EQ(a.privateKeyPath, "/dev/key.pem");
    EXPECT_EQ(a.certificationAuthorityPath + a.privateKeyPassword + a.username, "");
}

// Fixes the exact written form: order, indentation, and the class as an attribute instead of a
// child element.
TEST(BlobPushConfiguration, WriteBackOrderAndKeys)
{
    Config config;
    // Stated in the reverse of the output order, to show that writing follows its own fixed order
    // and not that of the input.
    config.service = "<ProgressReport>true</ProgressReport><RetryInterval>500</RetryInterval>";
    config.storage = "<ValidationType>md5</ValidationType>" + storageContext;
    // The output also holds the block size and throttle that were never stated, and md5 comes back
    // as MD5. Name and Type are not written.
    EXPECT_EQ(parse(config).written,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Service>\n"
              "  <AnnouncementOptions>\n    <Url>http://127.0.0.1:1/announce</Url>\n"
              "    <SecurityContext Class=\"BasicAuth\">\n"
              "      <CertificationAuthorityPath/>\n"
              "      <Username>device</Username>\n      <Password>announce-Secret1</Password>\n"
              "    </SecurityContext>\n  </AnnouncementOptions>\n"
              "  <StorageOptions>\n    <FileChunkSize>1000000</FileChunkSize>\n    <Throttle>0</Throttle>\n"
              "    <ValidationType>MD5</ValidationType>\n"
              "    <SecurityContext Class=\"SharedAccessSignature\">\n"
              "      <CertificationAuthorityPath/>\n"
              "    </SecurityContext>\n  </StorageOptions>\n"
              "  <RetryInterval>500</RetryInterval>\n  <RequestStream>push/request</RequestStream>\n"
              "  <RequestStatusStream>push/status</RequestStatusStream>\n"
              "  <ProgressReport>true</ProgressReport>\n</Service>\n");

    // The second half covers the other accepted announcement class, whose context has its own set
    // of elements.
    Config client;
    client.announcement = "<Url>u</Url><SecurityContext><Class>ClientSideCertificate</Class>"
                          "<CertificatePath>c</CertificatePath><PrivateKeyPath>k</PrivateKeyPath>"
                          "<PrivateKeyPassword>key-Secret2</PrivateKeyPassword></SecurityContext>";
    std::string const written = parse(client).written;
    // The comparison covers the whole context element, so an extra or reordered child inside it
    // would fail too; the written text is printed on failure.
    EXPECT_NE(written.find("<SecurityContext Class=\"ClientSideCertificate\">\n"
                           "      <CertificationAuthorityPath/>\n"
                           "      <CertificatePath>c</CertificatePath>\n"
                           "      <PrivateKeyPath>k</PrivateKeyPath>\n"
                           "      <PrivateKeyPassword>key-Secret2</PrivateKeyPassword>\n"
                           "    </SecurityContext>"),
              std::string::npos)
        << written;
    // Searches the whole output: which credentials are written depends on the class, so no empty
    // Username element may appear either.
    EXPECT_EQ(written.find("Username"), std::string::npos);
    // No validation type was stated in this configuration, so the default is written out.
    EXPECT_NE(written.find("<ValidationType>None</ValidationType>"), std::string::npos);
}

} // namespace
