/*
 * Drives configuration XML through a real parser and compares the resulting options, resources,
 * exception texts and log with exact expectations. An Agent supplies the streams the parser reads
 * besides the XML, so it is built before parse() runs. parse() returns the parser together with
 * the messages logged during the run, while failure() turns a throw into text that can be compared
 * with what brokenRule() builds. The last test leaves XML aside: it fills options and a session by
 * hand, transforms them into a record and checks the packed header byte by byte.
 */
#include "AggregationPackageHeader.h"
#include "AggregationSessionInfo.h"
#include "ConfigurationParserAggregation.h"
#include "Transform.h"

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/RepositoryExceptions.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/LogCapture.h>

#include <Poco/Logger.h>
#include <Poco/UUID.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

namespace {

using namespace arvolt;
using core::serialization::NodeRef;
using core::serialization::XmlArchive;
using core::streamcore::Sample;
using core::streamcore::StreamType;
using testsupport::ScopedCapture;
using utils::Version;

std::string const contract = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The agent's identity and its "ClientInfo" stream, as the parser reads them.
class Agent
{
public:
    // With false, the ClientInfo stream is still registered but holds no sample, so a lookup finds
    // the stream and fails only on its content.
    explicit Agent(bool withClientInfoSample = true)
        : types_(Poco::Logger::get("parser-test"), '.'), streams_(Poco::Logger::get("parser-test"), '.')
    {
        StreamType* base = types_.Add("BaseClientInfo")->Add(Version(1, 0, 0));
        base->Add("ClientId", BaseType::String, 1);
        StreamType* info = types_.Add("ClientInfo")->Add(Version(1, 0, 0));
        info->Add("ClientName", BaseType::String, 1).Add("ProductVersion", BaseType::String, 1);

        IStream* id = streams_.add("BaseClientInfo", new HistoryStream(base, 1));
        Sample idSample(base);
        idSample.Set(idSample.EntryId("ClientId"), clientId_);
        id->pushNew(idSample, CallerId());
        // The stream's name starts with the same id that was just pushed as ClientId, joined by
        // the '.' both repositories were given as separator. A ClientId that differs from this
        // prefix leads to no stream.
        IStream* clientInfo = streams_.add(clientId_ + ".ClientInfo", new HistoryStream(info, 1));
        if (withClientInfoSample) {
            Sample infoSample(info);
            infoSample.Set(infoSample.EntryId("ProductVersion"), std::string("4.2.0"));
            clientInfo->pushNew(infoSample, CallerId());
        }
    }

    core::streamcore::StreamRepository& streams() { return streams_; }

private:
    // Members are initialised in this order and destroyed in reverse: the id is ready before the
    // constructor body uses it, and the streams go before the types they were built on.
    std::string clientId_ = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    core::streamcore::StreamTypeRepository types_;
    core::streamcore::StreamRepository streams_;
};

// Wraps the six mandatory keys around nothing else, so a test adds only what it is about. The
// inner text goes in unescaped after ContractId and must be well-formed XML itself.
std::string configData(std::string const& inner)
{
    return "<ConfigData><TenantId>tenant</TenantId><DeviceCategory>category</DeviceCategory>"
           "<DeviceType>type</DeviceType><Division>division</Division><BusinessUnit>unit</BusinessUnit>"
           "<ContractId>" +
           contract + "</ContractId>" + inner + "</ConfigData>";
}

// Owns the parser, because tests hold references into its options and resources; they are valid
// only while this object lives.
struct Parsed
{
    std::unique_ptr<ConfigurationParserAggregation> parser;
    std::vector<std::string> log;
};

Parsed parse(std::string const& xml, Agent& agent)
{
    Poco::Logger& logger = Poco::Logger::get("parser-test");
    // Capture starts before the parser is constructed, so messages from its constructor would
    // count too. The Agent was built earlier and logs under the same logger name, but its set-up
    // messages stay out.
    ScopedCapture capture(logger, Poco::Message::PRIO_INFORMATION);
    std::istringstream text(xml);
    XmlArchive archive(text);
    Parsed parsed{std::make_unique<ConfigurationParserAggregation>(logger), {}};
    parsed.parser->parseConfiguration(archive.GetRoot(), &agent.streams());
    // Read here because the capture ends when the function returns. If parseConfiguration throws,
    // this line is never reached and the caller gets no log.
    parsed.log = capture.channel().texts();
    return parsed;
}

// The text the configuration gives, or "no exception".
std::string failure(std::string const& xml, Agent& agent)
{
    try {
        parse(xml, agent);
    } catch (std::exception const& e) {
        return e.what();
    }
    // Differs from every expected text, so a parse that wrongly succeeds shows up as a readable
    // mismatch.
    return "no exception";
}

// The throwing handler's text for a missing key, at that key's place in the document.
std::string brokenRule(std::string const& xml, std::vector<std::string> const& path)
{
    std::istringstream text(xml);
    XmlArchive archive(text);
    NodeRef node = archive.GetRoot();
    // Steps down one child per name, starting below the root: {"ConfigData", "TenantId"} leaves
    // out "Service". The last name may be absent from the document; its node still reports the
    // full position.
    for (std::string const& name : path)
        node = node[name];
    return "Value at position '" + node.GetFullName() + "' broke rule 'Is mandatory'.";
}

std::string const missingTrigger =
    "PackageTrigger node is missing: To send aggregation data either PackageTrigger "
    "or Timer Service must be configured.";
// Logged ahead of missingTrigger when a PackageTrigger element is there but holds none of the
// three keys. Neither message stops the parse.
std::string const unrecognised = "PackageTrigger unrecognised content. Use: Interval, InitialDelay, Size.";

TEST(ConfigurationParser, FailuresNameTheirCause)
{
    Agent agent;
    EXPECT_EQ(failure("<Service/>", agent), "ConfigurationParserAggregation 'ConfigData': node missing.");

    // Each round removes one key from an otherwise complete document, so the failure can come only
    // from that key.
    for (std::string const key :
         {"TenantId", "DeviceCategory", "DeviceType", "Division", "BusinessUnit", "ContractId"}) {
        std::string xml = "<Service>" + configData("") + "</Service>";
        std::size_t const open = xml.find("<" + key + ">");
        // The 3 covers "</" and ">", which puts close one past the end tag. For TenantId the
        // erased part is 10 + 6 + 11 = 27 characters: start tag, "tenant" and end tag.
        std::size_t const close = xml.find("</" + key + ">") + key.size() + 3;
        xml.erase(open, close - open);
        EXPECT_EQ(failure(xml, agent), brokenRule(xml, {"ConfigData", key})) << key;
    }

    struct Case
    {
        std::string inner;
        std::vector<std::string> missing;
    };
    // Interval and InitialDelay are needed as a pair: one without the other is reported as the
    // missing one, even beside a Size. A value that is no number, such as "x", is reported with
    // the same rule text as an absent key.
    std::vector<Case> const triggers{
        {"<PackageTrigger><Interval>100</Interval></PackageTrigger>",
         {"ConfigData", "PackageTrigger", "InitialDelay"}},
        {"<PackageTrigger><InitialDelay>100</InitialDelay><Size>10</Size></PackageTrigger>",
         {"ConfigData", "PackageTrigger", "Interval"}},
        {"<PackageTrigger><Interval>x</Interval><InitialDelay>1</InitialDelay></PackageTrigger>",
         {"ConfigData", "PackageTrigger", "Interval"}},
    };
    for (Case const& c : triggers) {
        std::string const xml = "<Service>" + configData(c.inner) + "</Service>";
        // rfind with position 0 can match only at the start, so this asks for a prefix: the
        // message may go on after the broken rule.
        EXPECT_EQ(failure(xml, agent).rfind(brokenRule(xml, c.missing), 0), 0u)
            << c.inner << ": " << failure(xml, agent);
    }

    // Rule alone does not make a resource. The opposite case, Element without Rule, is accepted
    // with an empty rule.
    std::string const noElement =
        "<Service>" + configData("") + "<Resources><Resource><Rule>a</Rule></Resource></Resources></Service>";
    EXPECT_EQ(failure(noElement, agent), brokenRule(noElement, {"Resources", "Resource", "Element"}));

    // Zero is allowed for both values, as PackageTriggerForms shows; one negative value is enough
    // to refuse the pair.
    EXPECT_EQ(failure("<Service>" +
                          configData("<PackageTrigger><Interval>-1</Interval><InitialDelay>0</InitialDelay>"
                                     "</PackageTrigger>") +
                          "</Service>",
                      agent),
              "PackageTrigger: Interval and InitialDelay must not be negative");
}

// A ClientVersion in the XML does not spare the parser the lookup of the agent's own ClientInfo:
// both agents here make it throw although 9.9 is given.
TEST(ConfigurationParser, ClientVersionNeedsTheAgentsClientInfoInEveryCase)
{
    std::string const xml = "<Service>" + configData("<ClientVersion>9.9</ClientVersion>") + "</Service>";
    Agent empty(false);
    EXPECT_THROW(parse(xml, empty), core::streamcore::SampleNotFoundException);

    Agent agent;
    // The newer sample names a random client id for which no ClientInfo stream was added, so the
    // lookup fails one step earlier than with the empty agent.
    Sample other(agent.streams().get("BaseClientInfo").streamType());
    other.Set(other.EntryId("ClientId"), Poco::UUIDGenerator::defaultGenerator().createRandom().toString());
    agent.streams().get("BaseClientInfo").pushNew(other, CallerId());
    EXPECT_THROW(parse(xml, agent), core::streamcore::GroupNotFoundException);
}

TEST(ConfigurationParser, OptionsAndTheirDefaults)
{
    Agent agent;
    Parsed const minimal = parse("<Service>" + configData("") + "</Service>", agent);
    AggregationConfigOptions const& options = minimal.parser->options();
    EXPECT_EQ(options.tenantId(), "tenant");
    EXPECT_EQ(options.deviceCategory(), "category");
    EXPECT_EQ(options.deviceType(), "type");
    EXPECT_EQ(options.division(), "division");
    EXPECT_EQ(options.businessUnit(), "unit");
    EXPECT_EQ(options.contractId(), contract);
    EXPECT_EQ(options.deviceId(), "");
    EXPECT_EQ(options.osName(), "");
    EXPECT_EQ(options.osArchitecture(), "");
    // Stays empty although the agent's sample holds 4.2.0: the product version is not copied into
    // the options.
    EXPECT_EQ(options.clientVersion(), "");
    EXPECT_FALSE(options.shouldSendServiceInfo());
    EXPECT_FALSE(options.packageTriggerExists());
    EXPECT_EQ(options.triggerSize(), 261120u);
    // Compares the whole log, so any additional message fails the test as well.
    EXPECT_EQ(minimal.log, std::vector<std::string>{missingTrigger});
    EXPECT_TRUE(minimal.parser->resources().empty());

    Parsed const full =
        parse("<Service>" +
                  configData("<DeviceId>dev</DeviceId><OSName>os</OSName>"
                             "<OSArchitecture>arch</OSArchitecture><ClientVersion>1.2</ClientVersion>"
                             "<SendServiceInfo>true</SendServiceInfo>") +
                  "</Service>",
              agent);
    EXPECT_EQ(full.parser->options().deviceId(), "dev");
    EXPECT_EQ(full.parser->options().osName(), "os");
    EXPECT_EQ(full.parser->options().osArchitecture(), "arch");
    EXPECT_EQ(full.parser->options().clientVersion(), "1.2");
    EXPECT_TRUE(full.parser->options().shouldSendServiceInfo());

    // Text that is no boolean falls back to false without throwing, unlike a non-numeric Interval.
    Parsed const notBool =
        parse("<Service>" + configData("<SendServiceInfo>maybe</SendServiceInfo>") + "</Service>", agent);
    EXPECT_FALSE(notBool.parser->options().shouldSendServiceInfo());
}

TEST(ConfigurationParser, PackageTriggerForms)
{
    struct Case
    {
        std::string trigger;
        // Expected packageTriggerExists(), which is about the timer only: a trigger with just a
        // Size leaves it false.
        bool timer;
        int interval;
        int initialDelay;
        unsigned size;
        std::vector<std::string> log;
    };
    // Interval 0 with InitialDelay 0 means no timer, yet logs nothing because the keys were
    // recognised; a delay of 250 alone turns the timer on. An explicit Size of 0 is kept, and
    // 261120 applies only where no Size is given.
    std::vector<Case> const cases{
        {"<PackageTrigger><Size>4096</Size></PackageTrigger>", false, 0, 0, 4096u, {}},
        {"<PackageTrigger><Interval>0</Interval><InitialDelay>0</InitialDelay></PackageTrigger>",
         false,
         0,
         0,
         261120u,
         {}},
        {"<PackageTrigger><Interval>0</Interval><InitialDelay>250</InitialDelay></PackageTrigger>",
         true,
         0,
         250,
         261120u,
         {}},
        {"<PackageTrigger><Interval>1000</Interval><InitialDelay>5</InitialDelay><Size>0</Size></"
         "PackageTrigger>",
         true,
         1000,
         5,
         0u,
         {}},
        {"<PackageTrigger/>", false, 0, 0, 261120u, {unrecognised, missingTrigger}},
        {"<PackageTrigger><Other>1</Other></PackageTrigger>",
         false,
         0,
         0,
         261120u,
         {unrecognised, missingTrigger}},
        {"", false, 0, 0, 261120u, {missingTrigger}},
    };
    // One agent serves all cases, while parse() makes a new parser each time, so no trigger
    // setting carries over.
    Agent agent;
    for (Case const& c : cases) {
        Parsed const parsed = parse("<Service>" + configData(c.trigger) + "</Service>", agent);
        AggregationConfigOptions const& options = parsed.parser->options();
        EXPECT_EQ(options.packageTriggerExists(), c.timer) << c.trigger;
        EXPECT_EQ(options.packageTriggerInfo().interval(), c.interval) << c.trigger;
        EXPECT_EQ(options.packageTriggerInfo().initialDelay(), c.initialDelay) << c.trigger;
        EXPECT_EQ(options.triggerSize(), c.size) << c.trigger;
        EXPECT_EQ(parsed.log, c.log) << c.trigger;
    }
}

TEST(ConfigurationParser, ResourcesInOrderAndAWronglyNamedChildSkipped)
{
    Agent agent;
    // The Size trigger keeps missingTrigger out of the log, leaving the wrong node name as the
    // only message.
    Parsed const parsed =
        parse("<Service>" + configData("<PackageTrigger><Size>1</Size></PackageTrigger>") +
                  "<Resources><Resource><Element>a.one</Element><Rule>x &gt; 1</Rule></Resource>"
                  "<Stream><Element>a.skipped</Element></Stream>"
                  "<Resource><Element>a.two</Element></Resource></Resources></Service>",
              agent);
    std::vector<AggregationResource> const& resources = parsed.parser->resources();
    // Must stop the test on a mismatch, since the lines below index both entries. The skipped
    // Stream leaves no gap: a.two lands at index 1.
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].element, "a.one");
    EXPECT_EQ(resources[0].rule, "x > 1");
    EXPECT_EQ(resources[1].element, "a.two");
    EXPECT_EQ(resources[1].rule, "");
    EXPECT_EQ(parsed.log, std::vector<std::string>{"Wrong node name 'Stream' found in 'Resources' section. "
                                                   "Expected node name 'Resource'"});
}

// Gives the 16 raw bytes in network order, so "6ba7b810-..." begins 6B A7 B8 10. The vector needs
// its full size first, as copyTo writes straight into it.
std::vector<unsigned char> uuidBytes(std::string const& text)
{
    std::vector<unsigned char> bytes(16);
    Poco::UUID(text).copyTo(reinterpret_cast<char*>(bytes.data()));
    return bytes;
}

TEST(ObserverHeader, TransformFillsTheFieldsAndTheHeaderCountsPackages)
{
    AggregationConfigOptions options;
    options.setDeviceId("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    options.setContractId("not a uuid");
    AggregationSessionInfo session;
    session.setSessionId("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
    // Every byte differs, so the checks reveal byte order: 0x01020304 must appear as 4, 3, 2, 1,
    // lowest byte first, and the start time likewise.
    session.setSessionOrderId(0x01020304u);
    session.setSessionStartTime(0x0102030405060708LL);

    ObserverHeader record;
    Transform::transform(options, session, record);
    batchpost::AggregationPackageHeader header(record);
    EXPECT_EQ(header.size(), 67u);

    // The first update() yields package number 0, not 1, and each further call adds one; the other
    // fields must stay unchanged across rounds.
    for (std::uint32_t counter : {0u, 1u, 2u}) {
        header.update();
        std::vector<char> const bytes = header.binary();
        ASSERT_EQ(bytes.size(), 67u);
        // Plain char may be signed, which would turn bytes such as A7 negative; the unsigned copy
        // makes them comparable. The slices below cover the header without gaps: 3 + 16 + 16 + 4 +
        // 4 + 8 + 16 = 67.
        std::vector<unsigned char> const b(bytes.begin(), bytes.end());
        EXPECT_EQ(b[0], 0x0E);
        EXPECT_EQ(b[1], 0x0C);
        EXPECT_EQ(b[2], 0);
        EXPECT_EQ(std::vector<unsigned char>(b.begin() + 3, b.begin() + 19), uuidBytes(options.deviceId()));
        EXPECT_EQ(std::vector<unsigned char>(b.begin() + 19, b.begin() + 35), uuidBytes(session.sessionId()));
        EXPECT_EQ(std::vector<unsigned char>(b.begin() + 35, b.begin() + 39),
                  (std::vector<unsigned char>{4, 3, 2, 1}));
        EXPECT_EQ(std::vector<unsigned char>(b.begin() + 39, b.begin() + 43),
                  (std::vector<unsigned char>{static_cast<unsigned char>(counter), 0, 0, 0}));
        EXPECT_EQ(std::vector<unsigned char>(b.begin() + 43, b.begin() + 51),
                  (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1}));
        EXPECT_EQ(std::vector<unsigned char>(b.begin() + 51, b.end()), std::vector<unsigned char>(16, 0))
            << "a contract that is no UUID gives the nil UUID";
    }
}

} // namespace
