/*
 * Checks how workflow XML turns into Workflow objects, how a failed parse is reported, and what
 * running a Workflow returns. Two tables drive the parameterised tests: a good row pairs XML with
 * the expected fields, a bad row pairs it with the expected error text. Each parse test has a
 * logger of its own, so its log checks see nothing from other tests. The remaining tests cover
 * reading from a file, execution against a recording engine, and the parser that takes a DOM node.
 */
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <ConfigParser.h>
#include <ConfigParserV8.h>
#include <IScriptEngine.h>
#include <Workflow.h>

#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using arvolt::ConfigParser;
using arvolt::Workflow;
using arvolt::testsupport::CapturedLogger;

// What a good row expects from the Workflow getters. Each subscription is a pair of instance name
// and rule expression, in document order.
struct Parsed
{
    std::string id;
    std::string name;
    std::string script;
    bool executeOnLoad;
    std::vector<std::pair<std::string, std::string>> subscriptions;
};

struct GoodCase
{
    char const* title;
    char const* xml;
    Parsed expected;
};

// The rows pin down the less obvious choices. The mode is matched by case, so 'load' does not
// count as 'Load'. A Step wins over a Script placed directly in the workflow, even when that
// Script comes first. White space around the CDATA section is dropped. In the last row the rule is
// unescaped twice: the XML parser turns "&amp;gt;" into "&gt;", and a second pass makes it ">". A
// Subscription without attributes still counts, as a pair of empty strings, while an Other element
// is skipped.
GoodCase const goodCases[] = {
    {"script only",
     "<WorkflowConfig><Workflow id='w1'><Script>var a = 1;</Script></Workflow></WorkflowConfig>",
     {"w1", "", "var a = 1;", false, {}}},
    {"no id",
     "<WorkflowConfig><Workflow><Script>x()</Script></Workflow></WorkflowConfig>",
     {"", "", "x()", false, {}}},
    {"load mode",
     "<WorkflowConfig><Workflow id='w' executionMode='Load'><Script>x</Script></Workflow></WorkflowConfig>",
     {"w", "", "x", true, {}}},
    {"load in lower case",
     "<WorkflowConfig><Workflow id='w' executionMode='load'><Script>x</Script></Workflow></WorkflowConfig>",
     {"w", "", "x", false, {}}},
    {"step before script",
     "<WorkflowConfig><Workflow id='w'><Script>B</Script><Step type='ScriptStep' name='s1'>"
     "<Script>A</Script></Step></Workflow></WorkflowConfig>",
     {"w", "s1", "A", false, {}}},
    {"step without type",
     "<WorkflowConfig><Workflow><Step name='n'><Code>A</Code></Step></Workflow></WorkflowConfig>",
     {"", "n", "A", false, {}}},
    {"cdata and indentation",
     "<WorkflowConfig>\n  <Workflow id='w'>\n    <Script>\n<![CDATA[if (a < b) { c(); }]]>\n    </Script>\n"
     "  </Workflow>\n</WorkflowConfig>",
     {"w", "", "if (a < b) { c(); }", false, {}}},
    {"only the first workflow",
     "<WorkflowConfig><Other/><Workflow id='one'><Script>1</Script></Workflow>"
     "<Workflow id='two'><Script>2</Script></Workflow></WorkflowConfig>",
     {"one", "", "1", false, {}}},
    {"subscriptions in order, later attribute wins, rule unescaped",
     "<WorkflowConfig><Workflow id='w'><Script>x</Script><Subscriptions>"
     "<Subscription instance='a.b' Stream='c.d' Rule='Value &amp;gt; 3'/>"
     "<Subscription Stream='e.f' instance='g.h'/>"
     "<Other Stream='x.y'/>"
     "<Subscription/>"
     "</Subscriptions></Workflow></WorkflowConfig>",
     {"w", "", "x", false, {{"c.d", "Value > 3"}, {"g.h", ""}, {"", ""}}}},
};

class GoodWorkflowTest : public ::testing::TestWithParam<GoodCase>
{
};

TEST_P(GoodWorkflowTest, ParsesIntoTheFields)
{
    SCOPED_TRACE(GetParam().title);
    CapturedLogger log;
    // The parser is a temporary, gone before the getters are called, so the workflow has to stand
    // without it.
    std::unique_ptr<Workflow> workflow = ConfigParser().parseWorkflow(log.logger, GetParam().xml);
    Parsed const& expected = GetParam().expected;
    EXPECT_EQ(workflow->getId(), expected.id);
    EXPECT_EQ(workflow->getName(), expected.name);
    EXPECT_EQ(workflow->getScript(), expected.script);
    EXPECT_EQ(workflow->getExecuteOnLoad(), expected.executeOnLoad);
    // Collected into one list so that a single comparison covers the number, the order and the
    // content of the subscriptions.
    std::vector<std::pair<std::string, std::string>> subscriptions;
    for (int i = 0; i < workflow->getSubscriptions().getNumSubscriptions(); ++i) {
        auto const& subscription = workflow->getSubscriptions().getSubscription(i);
        subscriptions.emplace_back(subscription.getInstanceName(), subscription.getExpression());
    }
    EXPECT_EQ(subscriptions, expected.subscriptions);
    // A successful parse has to be silent: a mere warning would fail this too.
    EXPECT_TRUE(log.channel->messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Workflows, GoodWorkflowTest, ::testing::ValuesIn(goodCases));

struct BadCase
{
    char const* title;
    char const* xml;
    char const* text; // null: the XML or rule parser's own text
};

// Some rows differ from a good one by a detail. A missing id is accepted as "", but an id that is
// present and empty fails. A missing Rule gives an empty expression, but a rule of one space
// fails. A Script holding only spaces counts as empty, and text placed directly in a Step is not
// taken as its script.
BadCase const badCases[] = {
    {"empty text", "", "Error parsing workflow: Empty workflow string!"},
    {"other root", "<Config><Workflow><Script>x</Script></Workflow></Config>",
     "Error parsing workflow: Workflow string malformed, no <WorkflowConfig..>!"},
    {"no workflow", "<WorkflowConfig><Flow/></WorkflowConfig>",
     "Error parsing workflow: Workflow node under WorkflowConfig expected in XML!"},
    {"empty id", "<WorkflowConfig><Workflow id=''><Script>x</Script></Workflow></WorkflowConfig>",
     "workflow id is empty!"},
    {"other step type",
     "<WorkflowConfig><Workflow><Step type='Shell'><Script>x</Script></Step></Workflow></WorkflowConfig>",
     "Error parsing: not a script type"},
    {"step holding text", "<WorkflowConfig><Workflow><Step>x = 1</Step></Workflow></WorkflowConfig>",
     "Error parsing: Empty script"},
    {"no script", "<WorkflowConfig><Workflow id='w'/></WorkflowConfig>", "Error parsing: Empty script"},
    {"empty script element", "<WorkflowConfig><Workflow><Script>  </Script></Workflow></WorkflowConfig>",
     "Error parsing: Empty script"},
    {"bad rule",
     "<WorkflowConfig><Workflow id='w'><Script>x</Script><Subscriptions><Subscription Stream='a.b' "
     "Rule='Good == 1'/>"
     "<Subscription Stream='c.d' Rule='(('/></Subscriptions></Workflow></WorkflowConfig>",
     nullptr},
    {"blank rule",
     "<WorkflowConfig><Workflow id='w'><Script>x</Script><Subscriptions><Subscription Stream='a.b' Rule=' '/>"
     "</Subscriptions></Workflow></WorkflowConfig>",
     nullptr},
    {"malformed XML", "<WorkflowConfig><Workflow>", nullptr},
};

class BadWorkflowTest : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(BadWorkflowTest, FailsWithTheTextLoggedAtError)
{
    SCOPED_TRACE(GetParam().title);
    CapturedLogger log;
    std::string thrown;
    try {
        ConfigParser().parseWorkflow(log.logger, GetParam().xml);
        // FAIL returns from the test, so the checks after the try block run only when something
        // was thrown.
        FAIL() << "parsed";
    } catch (std::exception const& e) {
        thrown = e.what();
        // Only the rows with a fixed text must throw a runtime_error. For the others, whatever the
        // XML or rule parser throws will do, as long as it derives from std::exception.
        if (GetParam().text != nullptr) {
            EXPECT_NE(dynamic_cast<std::runtime_error const*>(&e), nullptr);
        }
    }
    if (GetParam().text != nullptr) {
        EXPECT_EQ(thrown, GetParam().text);
    }
    auto const errors = log.channel->texts(Poco::Message::PRIO_ERROR);
    // Exactly one error, and no message of another level beside it: a failure must not be logged
    // again on its way out. The assertion also guards the access to errors[0] below.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(log.channel->messages().size(), 1u);
    if (GetParam().text != nullptr) {
        EXPECT_EQ(errors[0], GetParam().text);
    } else {
        // The exact wording belongs to the underlying parser, so only the presence of a text is
        // checked.
        EXPECT_FALSE(errors[0].empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Workflows, BadWorkflowTest, ::testing::ValuesIn(badCases));

TEST(ConfigParserFileTest, ReadsTheFileAndAMissingFileIsEmptyText)
{
    CapturedLogger log;
    Poco::TemporaryFile file;
    {
        // The scope closes and flushes the stream before the parser opens the file.
        std::ofstream out(file.path());
        out << "<WorkflowConfig><Workflow id='f'><Script>y()</Script></Workflow></WorkflowConfig>";
    }
    EXPECT_EQ(ConfigParser().parseWorkflowFile(log.logger, file.path())->getScript(), "y()");

    // Only a path: TemporaryFile does not create the file, so there is nothing to read there.
    Poco::TemporaryFile missing;
    try {
        ConfigParser().parseWorkflowFile(log.logger, missing.path());
        FAIL() << "parsed a missing file";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Error parsing workflow: Empty workflow string!");
    }
}

// Records the script it is asked to run, or throws what it is told to.
class RecordingEngine : public arvolt::IScriptEngine
{
public:
    void initializeJSContext(std::string const&, arvolt::core::streamcore::StreamRepository*,
                             arvolt::core::streamcore::StreamTypeRepository const*) override
    {
    }
    void executeScript(std::string const& script) override
    {
        // Recorded before the possible throw, so a failing script still counts as having been run.
        ran.push_back(script);
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
    }
    void cancelExecution() override {}
    void addSample(arvolt::core::streamcore::Sample const*, std::string const&) override {}

    std::vector<std::string> ran;
    // Text of the runtime_error that executeScript throws; while it is empty, scripts succeed.
    std::string failure;
};

// Takes one workflow through the three outcomes. Without a script the engine is not called at all
// and the result is a failure. A run that succeeds leaves both name and message empty. An
// exception from the engine does not escape: it becomes a failed result with the workflow's name
// and the exception's text.
TEST(ExecuteWorkflowTest, TurnsTheOutcomeIntoAResult)
{
    Workflow workflow;
    workflow.setName("step");
    RecordingEngine engine;

    arvolt::ExecutionResult result = workflow.executeWorkflow(engine);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.name, "step");
    EXPECT_EQ(result.message, "Script string is empty");
    EXPECT_TRUE(engine.ran.empty());

    workflow.setScript("run()");
    result = workflow.executeWorkflow(engine);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.name, "");
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(engine.ran, std::vector<std::string>{"run()"});

    engine.failure = "broken";
    result = workflow.executeWorkflow(engine);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.name, "step");
    EXPECT_EQ(result.message, "broken");
}

TEST(ConfigParserV8Test, ReadsOnlyTheIdFromADomNode)
{
    CapturedLogger log;
    arvolt::core::streamcore::StreamTypeRepository types(log.logger, '.');
    arvolt::ConfigParserV8 parser;
    // The AutoPtr takes over the reference returned by parseString and keeps the document alive
    // during the call. The document is gone when the lambda returns, so the result must not depend
    // on its nodes.
    auto parse = [&](std::string const& xml) {
        Poco::XML::DOMParser dom;
        Poco::AutoPtr<Poco::XML::Document> document = dom.parseString(xml);
        return parser.parseWorkflow(document->documentElement(), &types);
    };
    // Accepts only invalid_argument; another exception type escapes and fails the test. FAIL
    // leaves just this lambda, so the later checks still run.
    auto expectInvalid = [](auto call, std::string const& text) {
        try {
            call();
            FAIL() << "accepted";
        } catch (std::invalid_argument const& e) {
            EXPECT_EQ(e.what(), text);
        }
    };

    // The XML does hold a subscription, yet the list in the result stays empty: this parser takes
    // the id alone.
    auto workflow = parse("<WorkflowConfig><Workflow id='v'><Subscriptions><Subscription Stream='a'/>"
                          "</Subscriptions></Workflow></WorkflowConfig>");
    ASSERT_NE(workflow, nullptr);
    EXPECT_EQ(workflow->id, "v");
    EXPECT_TRUE(workflow->subscriptions.empty());
    // An element in front of the Workflow gives a null result and no exception, whereas
    // ConfigParser skips such an element, as the "only the first workflow" row shows.
    EXPECT_EQ(parse("<WorkflowConfig><Other/><Workflow id='v'/></WorkflowConfig>"), nullptr);
    EXPECT_THROW(parse("<WorkflowConfig><Workflow id=''/></WorkflowConfig>"), std::runtime_error);

    expectInvalid([&] { parser.parseWorkflow(nullptr, &types); },
                  "ConfigParserV8::parseWorkflow: xml node must not be a nullptr!");
    Poco::XML::DOMParser dom;
    Poco::AutoPtr<Poco::XML::Document> other = dom.parseString("<Config/>");
    // The root element is wrong here as well, so this text also shows that the repository is
    // checked before the element's name.
    expectInvalid([&] { parser.parseWorkflow(other->documentElement(), nullptr); },
                  "ConfigParserV8::parseWorkflow: type repository must not be a nullptr!");
    expectInvalid([&] { parser.parseWorkflow(other->documentElement(), &types); },
                  "ConfigParserV8::parseWorkflow: node expected as element with name 'WorkflowConfig'!");
}

} // namespace
