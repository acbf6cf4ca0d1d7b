/*
 * Sends HTTP requests to a running agent and checks the answers, the captured log and the agent's
 * repositories, which the tests reach directly because the agent lives in the same process. Single
 * requests are rows of a table that one parameterised test runs against both the JSON and the XML
 * instance; behaviour that needs several requests, a subscriber or raw bytes has tests of its own.
 * The agent, its log capture and the two ports are static and outlive a single test, so each
 * test's set-up resets the plant, subscribes the collector and empties the log before the first
 * request. The splitting of URIs is tested last, without an agent.
 */
#include "RequestHandlerFactory.h"
#include "WebGateFixture.h"

#include <arvolt/mockyard/SubscriptionHelper.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/LogCapture.h>

#include <Poco/Delegate.h>
#include <Poco/String.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using arvolt::CallerId;
using arvolt::core::streamcore::Sample;
using webgatetest::Agent;
using webgatetest::Answer;
using webgatetest::call;
using webgatetest::Headers;

namespace {

// Selects three things that must agree for a request: the port it goes to, the body text it
// carries and the content type expected back.
enum class Format { Json, Xml };

// One agent for the program with a JSON and an XML instance; every test starts from the same plant.
class WebGateApiTest : public ::testing::Test
{
public:
    // googletest calls this once for each suite built on the fixture. The plain tests and
    // WebGateApiTable are two suites, so each gets its own agent, one after the other, through the
    // same static members.
    static void SetUpTestSuite()
    {
        // The agent has to come first: the capture attaches to its logger and both gates are added
        // to it.
        agent = new Agent;
        capture = new arvolt::testsupport::ScopedCapture(*agent->dummy().getLogger());
        jsonPort = agent->addGate("jsonGate", "");
        // The unusual capitals are deliberate. The table expects application/xml from this
        // instance, so it also checks that the format name is accepted whatever its case.
        xmlPort = agent->addGate("xmlGate", "<TransferFormat>XmL</TransferFormat>");
    }

    // Runs after the last test of a suite and leaves nothing behind for the next suite, which
    // assigns all four static members anew.
    static void TearDownTestSuite()
    {
        // The capture was built on the agent's logger, so it must be gone before the agent is.
        delete capture;
        delete agent;
    }

protected:
    // The order matters. The subscription follows the reset so that it lands on the stream the
    // test will use, and the log is cleared last so that nothing logged by the preparation can
    // satisfy a test's log check.
    void SetUp() override
    {
        // A port of 0 means that the gate was not added. A fatal failure here makes googletest
        // skip the test body, so the cases don't each fail on a connection to nowhere.
        ASSERT_NE(jsonPort, 0);
        ASSERT_NE(xmlPort, 0);
        agent->reset();
        agent->watched->subscribe(subscription());
        capture->channel().clear();
    }

    // Takes the collector off the stream before the fixture object, and the collector with it, is
    // destroyed; otherwise the stream, which lives on in the static agent, would keep a delegate
    // to a dead object.
    void TearDown() override
    {
        // The stream is looked up by its path instead of through agent->watched because a test may
        // have removed it; there is then nothing to unsubscribe.
        if (auto* watched = agent->streams().getPtr("plant.line2.watched")) {
            watched->unsubscribe(subscription());
        }
    }

    // Builds a new but equal subscription on each call. SetUp and TearDown don't share an object,
    // so the removal depends on both naming the same rule, collector and method.
    arvolt::core::streamcore::StreamSubscription subscription()
    {
        return {arvolt::core::streamcore::Always(),
                Poco::delegate(&collector, &arvolt::SubscriptionHelper::onDataStreamPushed)};
    }

    // Gives the port of the instance that speaks the format, so a test can loop over the formats
    // without knowing the gates.
    static std::uint16_t port(Format format) { return format == Format::Json ? jsonPort : xmlPort; }

    static Agent* agent;
    static arvolt::testsupport::ScopedCapture* capture;
    static std::uint16_t jsonPort;
    static std::uint16_t xmlPort;
    // Not static, unlike the members above: googletest creates a fixture object for every test, so
    // the count of received samples starts afresh each time.
    arvolt::SubscriptionHelper collector{100};
};

Agent* WebGateApiTest::agent = nullptr;
arvolt::testsupport::ScopedCapture* WebGateApiTest::capture = nullptr;
// Both ports start at 0, the value that SetUp treats as a gate that is not there.
std::uint16_t WebGateApiTest::jsonPort = 0;
std::uint16_t WebGateApiTest::xmlPort = 0;

// One request and what must follow from it. The rows fill this aggregate by position, so the order
// of the fields is part of the table: a row that needs a late field such as check has to write {}
// or "" for those before it, and a new field is best added at the end with a default.
struct ApiCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    std::string name;
    std::string method;
    std::string uri; // "{ID}" stands for the agent's identity
    // The same request body in both notations. The JSON instance is sent json and the XML instance
    // xml, so the two must mean the same for one expected status to hold for both.
    std::string json;
    std::string xml;
    Headers headers;
    int status = 0;
    // A case leaves out the checks it has none of.
    std::vector<std::string> has = {};    // in the body
    // Like has, these are plain substrings searched for in the whole body. {"Group"} on a stream's
    // answer, for instance, shows that no group element was returned, but a message containing
    // that word would fail it too.
    std::vector<std::string> hasNot = {}; // not in the body
    // Headers the answer must carry with exactly these values; others may be present as well.
    Headers answerHeaders = {};
    std::string logged = {};
    // Runs after the answer has arrived and looks into the repositories directly, which shows
    // whether a refused request really changed nothing and an accepted one really took effect.
    std::function<void(Agent&)> check = {};
};

// googletest finds this overload through the argument's namespace and uses it when it prints a
// parameter. A failure then shows the row's name instead of a dump of the struct.
void PrintTo(ApiCase const& c, std::ostream* out)
{
    *out << c.name;
}

// Called while googletest registers the tests, before SetUpTestSuite has created an agent. Rows
// therefore can't use the agent's values: its identity is written as {ID} and filled in later, and
// checks are functions that receive the agent when they run.
std::vector<ApiCase> apiCases()
{
    // Shared by the PATCH rows that carry no sample. An empty Samples element is accepted with 200
    // and a missing one is refused with 400, but in both cases the stream must stay empty, as the
    // reset left it.
    auto noPush = [](Agent& a) { EXPECT_TRUE(a.temp->empty()); };
    // The plant is reset before every row, so rows don't build on each other and may stand in any
    // order. Two groups of rows show different rules for partial failure. Samples are pushed one
    // by one: with 21 followed by "warm" the answer is 400, yet the first sample stays and the
    // size is 1. Versions of a type are added together or not at all: 3.0.0 followed by the held
    // 1.0.0 gives 409 and leaves a single version.
    return {
        {"ApiAlone", "GET", "/api", "", "", {}, 400, {}, {"Group", "Stream"}},
        {"ApiSlash", "GET", "/api/", "", "", {}, 400, {}, {"Group"}},
        {"SmallLetterResource", "GET", "/api/streams/plant", "", "", {}, 400, {}, {"Group"}},
        {"OtherResource", "GET", "/api/Things", "", "", {}, 400},
        {"WholeRepository", "GET", "/api/Streams", "", "", {}, 200, {"Group", "line1", "temp", "watched"}},
        {"OneStream",
         "GET",
         "/api/Streams/plant/line1/temp",
         "",
         "",
         {},
         200,
         {"Stream", "Plant.Reading"},
         {"Group"}},
        {"DottedSegments",
         "GET",
         "/api/Streams/plant.line1/temp",
         "",
         "",
         {},
         200,
         {"Stream", "Plant.Reading"}},
        {"MissingStream", "GET", "/api/Streams/plant/none", "", "", {}, 404, {}, {"Stream", "Group"}},
        {"SecretsMasked",
         "GET",
         "/api/Streams/plant/line1/pairing",
         "",
         "",
         {},
         200,
         {"desk-7", "********"},
         {"s3cretValue", "code-4711"},
         {},
         "",
         [](Agent& a) {
             // Reads the sample past the HTTP interface. The value is still the original one, so
             // the masking applies to the answer and not to what the stream holds.
             Sample const kept = a.streams().get<arvolt::HistoryStream>("plant.line1.pairing").getLatest();
             EXPECT_EQ(kept.GetString(1), "s3cretValue");
         }},
        {"SecretsMaskedInGroups",
         "GET",
         "/api/Streams/plant",
         "",
         "",
         {},
         200,
         {"desk-7"},
         {"s3cretValue", "code-4711"}},
        {"TypeCollection", "GET", "/api/Types/Plant/Reading", "", "", {}, 200, {"TypeCollection", "temp"}},
        {"TypeGroup", "GET", "/api/Types/Plant", "", "", {}, 200, {"Group", "Reading", "Pairing"}},
        {"MissingType", "GET", "/api/Types/Plant/None", "", "", {}, 404, {}, {"TypeCollection"}},
        {"HeaderFormOnGet",
         "GET",
         "/api/Streams/plant/line1/temp",
         "",
         "",
         {{"X-AV-V1", "true"}},
         405,
         {},
         {"Stream"}},
        {"OtherHeaderValueIsOrdinary",
         "GET",
         "/api/Streams/plant/line1/temp",
         "",
         "",
         {{"X-AV-V1", "TRUE"}},
         200,
         {"Stream"}},
        {"PostGroup",
         "POST",
         "/api/Streams/plant",
         R"({"Group": {"Name": "line3"}})",
         R"(<Root><Group Name="line3"/></Root>)",
         {},
         201,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.streams().GetGroupPtr("plant.line3"), nullptr); }},
        {"PostGroupTaken",
         "POST",
         "/api/Streams/plant",
         R"({"Group": {"Name": "line1"}})",
         R"(<Root><Group Name="line1"/></Root>)",
         {},
         409,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.streams().getPtr("plant.line1.temp"), nullptr); }},
        {"PostToMissingParent",
         "POST",
         "/api/Streams/nowhere",
         R"({"Group": {"Name": "x"}})",
         R"(<Root><Group Name="x"/></Root>)",
         {},
         404},
        {"PostUnparsableBody",
         "POST",
         "/api/Streams/plant",
         R"({"Group": )",
         "<Root><Group>",
         {},
         400,
         {},
         {},
         {},
         "Could not create request archive. Reason: "},
        {"PostNeitherGroupNorStream",
         "POST",
         "/api/Streams/plant",
         R"({"Other": {"Name": "x"}})",
         R"(<Root><Other Name="x"/></Root>)",
         {},
         400},
        {"PostGroupAndStream",
         "POST",
         "/api/Streams/plant",
         R"({"Group": {"Name": "both"}, "Stream": {"Name": "both2", "Type": "Plant.Reading"}})",
         R"(<Root><Group Name="both"/><Stream Name="both2" Type="Plant.Reading"/></Root>)",
         {},
         201,
         {},
         {},
         {},
         "",
         [](Agent& a) {
             // With both elements in one body the group is created and the stream is ignored, and
             // the answer is still 201.
             EXPECT_NE(a.streams().GetGroupPtr("plant.both"), nullptr);
             EXPECT_EQ(a.streams().getPtr("plant.both2"), nullptr);
         }},
        {"PostStream",
         "POST",
         "/api/Streams/plant/line1",
         R"({"Stream": {"Name": "fresh", "Type": "Plant.Reading", "MaxSize": "3"}})",
         R"(<Root><Stream Name="fresh" Type="Plant.Reading" MaxSize="3"/></Root>)",
         {},
         201,
         {},
         {},
         {},
         "",
         [](Agent& a) {
             auto* fresh = a.streams().getPtr<arvolt::HistoryStream>("plant.line1.fresh");
             // Fatal on purpose, since the next line dereferences the pointer.
             ASSERT_NE(fresh, nullptr);
             // MaxSize arrives as the text "3" in both notations and must end up as the number 3
             // in the stream.
             EXPECT_EQ(fresh->maxSize(), 3u);
         }},
        {"PostStreamTaken",
         "POST",
         "/api/Streams/plant/line1",
         R"({"Stream": {"Name": "temp", "Type": "Plant.Spare"}})",
         R"(<Root><Stream Name="temp" Type="Plant.Spare"/></Root>)",
         {},
         409,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_EQ(a.streams().get("plant.line1.temp").streamType(), a.reading); }},
        {"PostStreamWithoutName",
         "POST",
         "/api/Streams/plant",
         R"({"Stream": {"Type": "Plant.Reading"}})",
         R"(<Root><Stream Type="Plant.Reading"/></Root>)",
         {},
         400,
         {},
         {},
         {},
         "Could not deserialize post content. Reason: "},
        {"PostTypeGroup",
         "POST",
         "/api/Types/Plant",
         R"({"Group": {"Name": "Sub"}})",
         R"(<Root><Group Name="Sub"/></Root>)",
         {},
         201,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.types().GetGroupPtr("Plant.Sub"), nullptr); }},
        {"PostTypeGroupTaken",
         "POST",
         "/api/Types",
         R"({"Group": {"Name": "Plant"}})",
         R"(<Root><Group Name="Plant"/></Root>)",
         {},
         409},
        {"PostTypeCollection",
         "POST",
         "/api/Types/Plant",
         R"({"TypeCollection": {"Name": "Fresh", "Types": {"Type": [{"Version": "1.0.0"}]}}})",
         R"(<Root><TypeCollection Name="Fresh"><Types><Type Version="1.0.0"/></Types></TypeCollection></Root>)",
         {},
         201,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.types().GetPtr("Plant.Fresh"), nullptr); }},
        {"PostTypeCollectionTaken",
         "POST",
         "/api/Types/Plant",
         R"({"TypeCollection": {"Name": "Reading"}})",
         R"(<Root><TypeCollection Name="Reading"/></Root>)",
         {},
         409},
        {"PatchEmptySamples",
         "PATCH",
         "/api/Streams/plant/line1/temp",
         R"({"Stream": {"Samples": {}}})",
         "<Root><Stream><Samples/></Stream></Root>",
         {},
         200,
         {},
         {},
         {},
         "",
         noPush},
        {"PatchWithoutSamples",
         "PATCH",
         "/api/Streams/plant/line1/temp",
         R"({"Stream": {}})",
         "<Root><Stream/></Root>",
         {},
         400,
         {},
         {},
         {},
         "",
         noPush},
        {"PatchGroupPath",
         "PATCH",
         "/api/Streams/plant/line1",
         R"({"Stream": {"Samples": {}}})",
         "<Root><Stream><Samples/></Stream></Root>",
         {},
         404},
        {"PatchStreamWithoutHistory",
         "PATCH",
         "/api/Streams/plant/raw",
         R"({"Stream": {"Samples": {}}})",
         "<Root><Stream><Samples/></Stream></Root>",
         {},
         404},
        {"PatchSamples",
         "PATCH",
         "/api/Streams/plant/line1/temp",
         R"({"Stream": {"Samples": {"Sample": [{"Entries": {"Entry": [{"Key": "temp", "Value": "21"}]}},
                                               {"Entries": {"Entry": [{"Key": "temp", "Value": "22"}]}}]}}})",
         R"(<Root><Stream><Samples><Sample><Entries><Entry Key="temp" Value="21"/></Entries></Sample><Sample><Entries><Entry Key="temp" Value="22"/></Entries></Sample></Samples></Stream></Root>)",
         {},
         200,
         {},
         {},
         {},
         "",
         [](Agent& a) {
             // Fatal, because reading the latest sample makes sense only once both have arrived.
             // The value 22 then shows that they were pushed in the order of the body, 21 first.
             ASSERT_EQ(a.temp->size(), 2u);
             EXPECT_EQ(a.temp->getLatest().GetInt32(0, 0), 22);
         }},
        {"PatchBadSampleKeepsEarlierPushes",
         "PATCH",
         "/api/Streams/plant/line1/temp",
         R"({"Stream": {"Samples": {"Sample": [{"Entries": {"Entry": [{"Key": "temp", "Value": "21"}]}},
                                               {"Entries": {"Entry": [{"Key": "temp", "Value": "warm"}]}}]}}})",
         R"(<Root><Stream><Samples><Sample><Entries><Entry Key="temp" Value="21"/></Entries></Sample><Sample><Entries><Entry Key="temp" Value="warm"/></Entries></Sample></Samples></Stream></Root>)",
         {},
         400,
         {},
         {},
         {},
         "Could not deserialize patch content. Reason: ",
         [](Agent& a) { EXPECT_EQ(a.temp->size(), 1u); }},
        {"PatchTypesSameVersionTwice",
         "PATCH",
         "/api/Types/Plant/Reading",
         R"({"TypeCollection": {"Types": {"Type": [{"Version": "2.0.0"}, {"Version": "2.0.0"}]}}})",
         R"(<Root><TypeCollection><Types><Type Version="2.0.0"/><Type Version="2.0.0"/></Types></TypeCollection></Root>)",
         {},
         409,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_EQ(a.types().Get("Plant.Reading").versions.size(), 1u); }},
        {"PatchTypesHeldVersion",
         "PATCH",
         "/api/Types/Plant/Reading",
         R"({"TypeCollection": {"Types": {"Type": [{"Version": "3.0.0"}, {"Version": "1.0.0"}]}}})",
         R"(<Root><TypeCollection><Types><Type Version="3.0.0"/><Type Version="1.0.0"/></Types></TypeCollection></Root>)",
         {},
         409,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_EQ(a.types().Get("Plant.Reading").versions.size(), 1u); }},
        {"PatchTypesNewVersions",
         "PATCH",
         "/api/Types/Plant/Reading",
         R"({"TypeCollection": {"Types": {"Type": [{"Version": "2.0.0", "Entries": {"Entry": [{"Key": "k", "Type": "Int32"}]}}, {"Version": "3.0.0"}]}}})",
         R"(<Root><TypeCollection><Types><Type Version="2.0.0"><Entries><Entry Key="k" Type="Int32"/></Entries></Type><Type Version="3.0.0"/></Types></TypeCollection></Root>)",
         {},
         200,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_EQ(a.types().Get("Plant.Reading").versions.size(), 3u); }},
        {"PatchTypesWithoutVersion",
         "PATCH",
         "/api/Types/Plant/Reading",
         R"({"TypeCollection": {"Types": {"Type": [{"Entries": {}}]}}})",
         R"(<Root><TypeCollection><Types><Type/></Types></TypeCollection></Root>)",
         {},
         400,
         {},
         {},
         {},
         "Could not deserialize patch content. Reason: "},
        {"PatchTypesWithoutTypes",
         "PATCH",
         "/api/Types/Plant/Reading",
         R"({"TypeCollection": {}})",
         "<Root><TypeCollection/></Root>",
         {},
         400},
        {"PatchMissingCollection",
         "PATCH",
         "/api/Types/Plant/None",
         R"({"TypeCollection": {"Types": {"Type": [{"Version": "2.0.0"}]}}})",
         R"(<Root><TypeCollection><Types><Type Version="2.0.0"/></Types></TypeCollection></Root>)",
         {},
         404},
        {"OptionsOnStream",
         "OPTIONS",
         "/api/Streams/plant/line1/temp",
         "",
         "",
         {},
         200,
         {},
         {},
         {{"Access-Control-Allow-Methods", "GET,DELETE,PATCH,OPTIONS"},
          {"Access-Control-Allow-Headers", "Content-Type,Accept,X-Custom-Header"}}},
        {"OptionsOnMissing",
         "OPTIONS",
         "/api/Streams/plant/none",
         "",
         "",
         {},
         404,
         {},
         {},
         {{"Access-Control-Allow-Methods", "POST"}}},
        {"OptionsOnTypeGroup",
         "OPTIONS",
         "/api/Types/Plant",
         "",
         "",
         {},
         404,
         {},
         {},
         {{"Access-Control-Allow-Methods", "POST"}}},
        {"OptionsOnTypeRoot",
         "OPTIONS",
         "/api/Types",
         "",
         "",
         {},
         200,
         {},
         {},
         {{"Access-Control-Allow-Methods", "GET,DELETE,PATCH,OPTIONS"}}},
        {"DeleteStream",
         "DELETE",
         "/api/Streams/plant/line1/temp",
         "",
         "",
         {},
         200,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_EQ(a.streams().getPtr("plant.line1.temp"), nullptr); }},
        {"DeleteSubscribedStream",
         "DELETE",
         "/api/Streams/plant/line2/watched",
         "",
         "",
         {},
         409,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.streams().getPtr("plant.line2.watched"), nullptr); }},
        {"DeleteGroupHoldingASubscribedStream",
         "DELETE",
         "/api/Streams/plant",
         "",
         "",
         {},
         409,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.streams().getPtr("plant.line1.temp"), nullptr); }},
        {"DeleteGroup",
         "DELETE",
         "/api/Streams/plant/line1",
         "",
         "",
         {},
         200,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_EQ(a.streams().GetGroupPtr("plant.line1"), nullptr); }},
        {"DeleteMissing", "DELETE", "/api/Streams/plant/none", "", "", {}, 404},
        {"DeleteWholeRepository",
         "DELETE",
         "/api/Streams",
         "",
         "",
         {},
         400,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.streams().getPtr("plant.line1.temp"), nullptr); }},
        {"DeleteTypeOfALiveStream",
         "DELETE",
         "/api/Types/Plant/Reading",
         "",
         "",
         {},
         409,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.types().GetPtr("Plant.Reading"), nullptr); }},
        {"DeleteTypeGroupOfLiveStreams", "DELETE", "/api/Types/Plant", "", "", {}, 409},
        {"DeleteUnusedType",
         "DELETE",
         "/api/Types/Plant/Spare",
         "",
         "",
         {},
         200,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_EQ(a.types().GetPtr("Plant.Spare"), nullptr); }},
        {"DeleteAllTypes", "DELETE", "/api/Types", "", "", {}, 400},
        {"OtherMethod",
         "PUT",
         "/api/Streams/plant",
         "",
         "",
         {},
         400,
         {},
         {},
         {},
         "Could not handle API request from client 127.0.0.1:"},
        {"ClientInfoIsNotPatched",
         "PATCH",
         "/api/Streams/BaseClientInfo",
         R"({"Stream": {"Samples": {}}})",
         "<Root><Stream><Samples/></Stream></Root>",
         {},
         403},
        {"ClientInfoIsNotDeleted",
         "DELETE",
         "/api/Streams/BaseClientInfo",
         "",
         "",
         {},
         403,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.streams().getPtr("BaseClientInfo"), nullptr); }},
        {"OwnGroupIsNotDeleted",
         "DELETE",
         "/api/Streams/{ID}",
         "",
         "",
         {},
         403,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_NE(a.streams().GetGroupPtr(a.dummy().getUUID()), nullptr); }},
        {"OwnStreamsAreNotDeleted", "DELETE", "/api/Streams/{ID}/GlobalConfig", "", "", {}, 403},
        {"NothingIsPostedIntoTheOwnGroup",
         "POST",
         "/api/Streams/{ID}",
         R"({"Group": {"Name": "x"}})",
         R"(<Root><Group Name="x"/></Root>)",
         {},
         403,
         {},
         {},
         {},
         "",
         [](Agent& a) { EXPECT_EQ(a.streams().GetGroupPtr(a.dummy().getUUID() + ".x"), nullptr); }},
        {"ClientInfoIsNotPostedAgain",
         "POST",
         "/api/Streams",
         R"({"Stream": {"Name": "BaseClientInfo", "Type": "Plant.Reading"}})",
         R"(<Root><Stream Name="BaseClientInfo" Type="Plant.Reading"/></Root>)",
         {},
         403},
        {"OwnGroupIsStillRead", "GET", "/api/Streams/{ID}", "", "", {}, 200, {"Group"}},
    };
}

// Adds the row and the format as a parameter to the fixture. It is a class of its own because the
// plain TEST_F tests on WebGateApiTest have no parameter to run with.
class WebGateApiTable : public WebGateApiTest,
                        public ::testing::WithParamInterface<std::tuple<ApiCase, Format>>
{
};

// Sends one row to one instance and applies the checks common to all rows, then those the row asks
// for. The checks don't stop the test, so a single run reports everything that is wrong with an
// answer.
TEST_P(WebGateApiTable, AnswersAsTheTableSays)
{
    ApiCase const& c = std::get<0>(GetParam());
    Format const format = std::get<1>(GetParam());
    // The identity is known only now that the agent runs. For a row without {ID} the replacement
    // leaves the URI as it is.
    std::string const uri = Poco::replace(c.uri, std::string("{ID}"), agent->dummy().getUUID());
    Answer const answer =
        call("127.0.0.1", port(format), c.method, uri, format == Format::Json ? c.json : c.xml, c.headers);
    // The body goes into the failure message because it may tell why the server chose another
    // status.
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // Holds for refused requests too: an error is answered in the format of the instance.
    EXPECT_EQ(answer.contentType, format == Format::Json ? "application/json" : "application/xml");
    // Without cross-domain access the origin is the address the request came to.
    EXPECT_EQ(answer.headers.get("Access-Control-Allow-Origin", ""),
              "127.0.0.1:" + std::to_string(port(format)));
    for (auto const& header : c.answerHeaders) {
        EXPECT_EQ(answer.headers.get(header.first, "<none>"), header.second) << header.first;
    }
    // The list of allowed methods belongs to answers to OPTIONS; on any other method its mere
    // presence is a failure.
    if (c.method != "OPTIONS") {
        EXPECT_FALSE(answer.headers.has("Access-Control-Allow-Methods"));
    }
    for (std::string const& part : c.has) {
        EXPECT_NE(answer.body.find(part), std::string::npos) << part << " in " << answer.body;
    }
    for (std::string const& part : c.hasNot) {
        EXPECT_EQ(answer.body.find(part), std::string::npos) << part << " in " << answer.body;
    }
    if (!c.logged.empty()) {
        // SetUp emptied the capture, so a match can only stem from this test's own request.
        EXPECT_TRUE(capture->channel().contains(c.logged)) << c.logged;
    }
    // An empty std::function is false here; calling it would throw std::bad_function_call.
    if (c.check) {
        c.check(*agent);
    }
}

// Combine pairs every row with both formats, so one row yields two tests.
INSTANTIATE_TEST_SUITE_P(Cases, WebGateApiTable,
                         ::testing::Combine(::testing::ValuesIn(apiCases()),
                                            ::testing::Values(Format::Json, Format::Xml)),
                         [](::testing::TestParamInfo<std::tuple<ApiCase, Format>> const& info) {
                             // Appends the format to the row's name, which keeps the two tests of
                             // a row apart: DeleteGroup becomes DeleteGroupJson and
                             // DeleteGroupXml. googletest insists on unique names here.
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) == Format::Json ? "Json" : "Xml");
                         });

// The sample byte form with its offset table rewritten by `change`.
std::string withOffsets(std::string bytes, std::function<void(std::uint32_t*)> const& change)
{
    // The offsets are 32-bit numbers in the machine's own byte order at the very front of the
    // bytes. bytes was taken by value, so the caller's string stays intact; it must be long enough
    // for every entry that change touches.
    change(reinterpret_cast<std::uint32_t*>(&bytes[0]));
    return bytes;
}

// Sends the bytes of a sample as the body, marked by the X-AV-V1 header, and counts what reaches
// the subscriber. What is compared here is the number and content of the pushes; the caller they
// carry is checked in the next test.
TEST_F(WebGateApiTest, HeaderFormPushesOneSampleWithTheNilCaller)
{
    // Two recognisable values, so that a pushed sample can be told from one with default content.
    Sample sample(agent->reading);
    sample.Set(0, 0, 37);
    sample.Set(1, std::string("hot"));
    std::string const bytes = webgatetest::bytesOf(sample);
    struct Case
    {
        std::string name;
        std::string uri;
        std::string body;
        Headers headers;
        int status;
        // By how much the collector's count must grow. The collector listens to
        // plant.line2.watched alone, so the rows meant to succeed go there.
        unsigned pushes;
    };
    // A copy of the first three table entries, for the falling table below. Setting entry 1 to
    // entry 2 plus one makes the table fall whatever the values' lengths: were entry 2 at 7, entry
    // 1 would become 8.
    std::uint32_t offsets[3];
    std::memcpy(offsets, bytes.data(), sizeof offsets);
    // Bytes beyond the sample are ignored, while one byte too few or a table that doesn't start at
    // 0 or falls is refused with 400 before anything is pushed. The form is open to streams only,
    // hence 400 for types and for other resources, and the agent's own stream stays closed to it
    // with 403.
    std::vector<Case> const cases{
        {"exact bytes", "/api/Streams/plant/line2/watched", bytes, {{"X-AV-V1", "true"}}, 200, 1},
        {"name in small letters", "/api/Streams/plant/line2/watched", bytes, {{"x-av-v1", "true"}}, 200, 1},
        {"extra bytes", "/api/Streams/plant/line2/watched", bytes + "tail", {{"X-AV-V1", "true"}}, 200, 1},
        {"missing stream", "/api/Streams/plant/line2/none", bytes, {{"X-AV-V1", "true"}}, 404, 0},
        {"one byte short",
         "/api/Streams/plant/line2/watched",
         bytes.substr(0, bytes.size() - 1),
         {{"X-AV-V1", "true"}},
         400,
         0},
        {"table not starting at 0",
         "/api/Streams/plant/line2/watched",
         withOffsets(bytes, [](std::uint32_t* table) { table[0] = 1; }),
         {{"X-AV-V1", "true"}},
         400,
         0},
        {"falling table",
         "/api/Streams/plant/line2/watched",
         withOffsets(bytes, [&](std::uint32_t* table) { table[1] = offsets[2] + 1; }),
         {{"X-AV-V1", "true"}},
         400,
         0},
        {"types", "/api/Types/Plant/Reading", bytes, {{"X-AV-V1", "true"}}, 400, 0},
        {"other resource", "/api/Other/plant", bytes, {{"X-AV-V1", "true"}}, 400, 0},
        {"own stream", "/api/Streams/BaseClientInfo", bytes, {{"X-AV-V1", "true"}}, 403, 0},
    };
    // The bytes are the same for both instances, since this form bypasses their transfer format.
    for (Format const format : {Format::Json, Format::Xml}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(c.name);
            // The collector is never emptied between cases, so each one is judged by the
            // difference: with 3 samples before and 4 after, the case pushed one.
            unsigned const before = collector.size();
            Answer const answer = call("127.0.0.1", port(format), "PATCH", c.uri, c.body, c.headers);
            EXPECT_EQ(answer.status, c.status) << answer.body;
            EXPECT_EQ(collector.size() - before, c.pushes);
            if (c.pushes == 1) {
                // The newest sample has the highest index, one less than the count.
                Sample const pushed = collector.sample(static_cast<int>(collector.size()) - 1);
                EXPECT_EQ(pushed.GetInt32(0, 0), 37);
                EXPECT_EQ(pushed.GetString(1), "hot");
            }
        }
    }
    // Checked once after the loop, as the capture gathers the messages of all cases.
    EXPECT_TRUE(capture->channel().contains("The X-AV-V1 form pushes into streams only"));
}

// Sends two pushes and a read over one connection. The first body has extra bytes at its end: if
// the server left them unread, they would be taken for the beginning of the next request, and the
// requests that follow would fail.
TEST_F(WebGateApiTest, HeaderFormPushCarriesTheNilCallerAndAKeptAliveConnectionGoesOn)
{
    struct Callers
    {
        void onPush(arvolt::core::streamcore::SubscriptionArgs& args)
        {
            // Notes the comparison for the test to check afterwards. A default-constructed
            // CallerId is the nil caller. The subscriber runs as part of the push, before the
            // request is answered, so both entries are there once both answers are.
            nil.push_back(args.callerId == CallerId());
        }
        std::vector<bool> nil;
    } callers;
    // Kept in a variable because the same subscription has to be handed to unsubscribe later.
    arvolt::core::streamcore::StreamSubscription const watch(arvolt::core::streamcore::Always(),
                                                             Poco::delegate(&callers, &Callers::onPush));
    agent->temp->subscribe(watch);
    Sample sample(agent->reading);
    // The sample's values are left as constructed; here only the caller and the connection matter.
    std::string const bytes = webgatetest::bytesOf(sample);
    Poco::Net::HTTPClientSession session("127.0.0.1", jsonPort);
    session.setKeepAlive(true);
    Headers const form{{"X-AV-V1", "true"}};
    for (std::string const& body : {bytes + "ignored", bytes}) {
        Answer const answer = call(session, "PATCH", "/api/Streams/plant/line1/temp", body, form);
        EXPECT_EQ(answer.status, 200);
        // The status alone would not reveal a closed connection, because the client session opens
        // a new one by itself when the old one has ended.
        EXPECT_NE(Poco::toLower(answer.headers.get("Connection", "")), "close");
    }
    EXPECT_EQ(call(session, "GET", "/api/Streams/plant/line1/temp").status, 200);
    // callers is a local object, so the stream must let go of it before the function returns. The
    // checks above are EXPECT rather than ASSERT, so a failure there can't skip this line.
    agent->temp->unsubscribe(watch);
    // Comparing the whole vector checks two things at once: that there were two pushes and that
    // both had the nil caller.
    EXPECT_EQ(callers.nil, (std::vector<bool>{true, true}));
    EXPECT_EQ(agent->temp->size(), 2u);
}

// An exception from a subscriber passes through the push into the handling of the request, which
// ends as a 400 with the exception's text in the log.
TEST_F(WebGateApiTest, ASubscriberThatThrowsFailsTheRequest)
{
    struct Thrower
    {
        void onPush(arvolt::core::streamcore::SubscriptionArgs&)
        {
            throw std::runtime_error("subscriber refused");
        }
    } thrower;
    arvolt::core::streamcore::StreamSubscription const watch(arvolt::core::streamcore::Always(),
                                                             Poco::delegate(&thrower, &Thrower::onPush));
    agent->temp->subscribe(watch);
    Sample sample(agent->reading);
    Answer const answer = call("127.0.0.1", jsonPort, "PATCH", "/api/Streams/plant/line1/temp",
                               webgatetest::bytesOf(sample), {{"X-AV-V1", "true"}});
    // Comes before the checks, since thrower must not stay subscribed beyond its own lifetime.
    agent->temp->unsubscribe(watch);
    EXPECT_EQ(answer.status, 400);
    EXPECT_TRUE(capture->channel().contains("subscriber refused"));
}

// What GET reads of the agent's own streams and of the whole repository.
std::vector<Answer> ownStreams(std::uint16_t port, std::string const& id)
{
    // The order is fixed: the caller relies on element 0 being the answer for BaseClientInfo and
    // compares two such lists by index.
    return {call("127.0.0.1", port, "GET", "/api/Streams/BaseClientInfo"),
            call("127.0.0.1", port, "GET", "/api/Streams/" + id),
            call("127.0.0.1", port, "GET", "/api/Streams")};
}

// The agent's own paths spelled with a stray separator, which the repository's split still finds, or
// with an empty element: every write is refused and GET reads back what it read before.
TEST_F(WebGateApiTest, OwnPathsWithStraySeparatorsAreRefusedAndNothingChanges)
{
    std::string const id = agent->dummy().getUUID();
    // Starts from the real latest sample and alters one value, so that the bytes are a well-formed
    // sample for this stream and a refusal must be due to the path.
    Sample forged = agent->streams().get<arvolt::HistoryStream>("BaseClientInfo").getLatest();
    std::string const otherId = "00000000-0000-0000-0000-000000000000";
    forged.Set(0, otherId);
    std::string const forgedBytes = webgatetest::bytesOf(forged);
    std::string const forgedJson =
        R"({"Stream": {"Samples": {"Sample": [{"Entries": {"Entry": [{"Key": "ClientId", "Value": ")" +
        otherId + R"("}]}}]}}})";
    std::string const forgedXml = R"(<Root><Stream><Samples><Sample><Entries><Entry Key="ClientId" Value=")" +
                                  otherId + R"("/></Entries></Sample></Samples></Stream></Root>)";
    struct Request
    {
        std::string method;
        std::string uri;
        std::string json;
        std::string xml;
        Headers headers;
        int status;
    };
    std::vector<Request> requests;
    // Queues each kind of write for one path: a POST into it, a PATCH in either form and a DELETE,
    // all with the same expected status. Nothing is sent yet, because the list is run once per
    // format later.
    auto writesTo = [&](std::string const& path, int status) {
        std::string const uri = "/api/Streams/" + path;
        requests.push_back(
            {"POST", uri, R"({"Group": {"Name": "x"}})", R"(<Root><Group Name="x"/></Root>)", {}, status});
        requests.push_back({"PATCH", uri, forgedJson, forgedXml, {}, status});
        // The header form takes the same raw bytes on both instances, so the json and xml fields
        // are equal.
        requests.push_back({"PATCH", uri, forgedBytes, forgedBytes, {{"X-AV-V1", "true"}}, status});
        requests.push_back({"DELETE", uri, "", "", {}, status});
    };
    // Puts the spelling into the body's Name instead of the URI, once for a group and once for a
    // stream, posted to the root. It takes two names because JSON and XML escape characters
    // differently.
    auto named = [&](std::string const& jsonName, std::string const& xmlName) {
        requests.push_back({"POST",
                            "/api/Streams",
                            R"({"Group": {"Name": ")" + jsonName + R"("}})",
                            R"(<Root><Group Name=")" + xmlName + R"("/></Root>)",
                            {},
                            403});
        requests.push_back({"POST",
                            "/api/Streams",
                            R"({"Stream": {"Name": ")" + jsonName + R"(", "Type": "Plant.Reading"}})",
                            R"(<Root><Stream Name=")" + xmlName + R"(" Type="Plant.Reading"/></Root>)",
                            {},
                            403});
    };
    for (std::string const& path :
         {std::string("BaseClientInfo."), std::string("BaseClientInfo.."), std::string(".BaseClientInfo"),
          id + ".", id + "..x", id + ".GlobalConfig.", "." + id}) {
        // Each spelling is tried both as a path in the URI and as a name in the body, and both
        // ways must be refused.
        writesTo(path, 403);
        named(path, path);
    }
    // No percent-decoding in the URI: these name nothing there is.
    for (std::string const& path : {std::string("BaseClientInfo%2E"), id + "%2E", id + "%2EGlobalConfig"}) {
        writesTo(path, 404);
    }
    // The body's own escapes are decoded: a dot all the same.
    named(R"(BaseClientInfo\u002e)", "BaseClientInfo&#46;");
    named(id + R"(\u002e)", id + "&#46;");

    for (Format const format : {Format::Json, Format::Xml}) {
        // Read per instance, as the two formats give different texts for the same content.
        std::vector<Answer> const before = ownStreams(port(format), id);
        ASSERT_EQ(before[0].status, 200);
        // Makes sure that the baseline really shows the identity. Without it, comparing the
        // answers before and after could succeed on texts in which a changed identity would not be
        // seen.
        ASSERT_NE(before[0].body.find(id), std::string::npos);
        for (Request const& r : requests) {
            SCOPED_TRACE(r.method + " " + r.uri + (r.headers.empty() ? "" : " (X-AV-V1)") +
                         (format == Format::Json ? " json" : " xml"));
            Answer const answer = call("127.0.0.1", port(format), r.method, r.uri,
                                       format == Format::Json ? r.json : r.xml, r.headers);
            EXPECT_EQ(answer.status, r.status) << answer.body;
            // Read again after every single request, so that the trace names the very request that
            // changed something.
            std::vector<Answer> const after = ownStreams(port(format), id);
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(after[i].status, before[i].status);
                EXPECT_EQ(after[i].body, before[i].body);
            }
        }
    }
    // BaseClientInfo is a stream. A group of that name would mean that a POST below one of its
    // spellings had created it as a parent.
    EXPECT_EQ(agent->streams().GetGroupPtr("BaseClientInfo"), nullptr);
}

// Nesting far beyond the archive's bound, closed and unclosed (the larger one stays below the body
// limit), is a bad request, and the server goes on serving.
TEST_F(WebGateApiTest, DeeplyNestedXmlIsABadRequestAndTheServerGoesOn)
{
    // 60000 levels of 3 and 4 bytes each, 420000 bytes in all: nested far too deeply, but
    // otherwise properly closed.
    std::string closed;
    for (int i = 0; i < 60000; ++i) {
        closed += "<e>";
    }
    for (int i = 0; i < 60000; ++i) {
        closed += "</e>";
    }
    // A million opening tags, 3000000 bytes, with no closing tag, so the depth must be noticed
    // while reading and not at the end of the document.
    std::string unclosed;
    for (int i = 0; i < 1000000; ++i) {
        unclosed += "<e>";
    }
    // Goes over pointers because an initialiser list of strings would copy both of these large
    // texts.
    for (std::string const* body : {&closed, &unclosed}) {
        for (std::string const method : {"POST", "PATCH"}) {
            EXPECT_EQ(call("127.0.0.1", xmlPort, method, "/api/Streams/plant", *body).status, 400) << method;
        }
    }
    // An ordinary read afterwards shows that the server survived the four requests.
    EXPECT_EQ(call("127.0.0.1", xmlPort, "GET", "/api/Streams/plant/line1/temp").status, 200);
    // A 400 could also come from a body without a usable element; the message shows that the depth
    // was the reason.
    EXPECT_TRUE(capture->channel().contains("nested deeper than 512"));
}

// Needs no agent or fixture, since splitUri is static and works on the text alone.
TEST(RequestHandlerFactoryTest, SplitsTheUriAtSlashesIntoTrimmedNonEmptyPieces)
{
    struct Case
    {
        std::string uri;
        std::vector<std::string> pieces;
    };
    // Trimming comes before the test for emptiness: in the fourth case the pieces made up of
    // blanks vanish, while the blank inside "x y" stays. A question mark has no special meaning,
    // so the slash in "c=1/2" splits like any other.
    Case const cases[] = {
        {"/api/Streams/plant/temp", {"api", "Streams", "plant", "temp"}},
        {"", {}},
        {"/", {}},
        {"//api///Types//", {"api", "Types"}},
        {" /api/ \t/x y/ z \r\n", {"api", "x y", "z"}},
        {"api", {"api"}},
        {"a/b?c=1/2", {"a", "b?c=1", "2"}},
    };
    for (Case const& c : cases) {
        // The quotes make blanks and an empty URI visible in a failure message.
        EXPECT_EQ(arvolt::RequestHandlerFactory::splitUri(c.uri), c.pieces) << "'" << c.uri << "'";
    }
}

} // namespace
