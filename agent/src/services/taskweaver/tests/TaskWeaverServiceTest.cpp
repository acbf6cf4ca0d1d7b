/*
 * Starts an agent with one workflow service, adds workflows through the service's methods,
 * triggers them by pushing samples and compares the texts their scripts push into Test.Out. Runs
 * happen on the engine's own threads, so tests wait for a number of reports before they go on.
 * startAgent() has to come first, because it creates the agent, the streams and the recorder's
 * subscription. The second fixture builds further service instances by hand, to check
 * configuration and input errors without going through the agent's service.
 */
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <arvolt/testsupport/AgentHome.h>

#include <TaskWeaver.h>

#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::testsupport::AgentHome;
using arvolt::testsupport::waitUntil;

std::string const ENGINE = "engine";

std::string workflowXml(std::string const& id, std::string const& script,
                        std::string const& subscriptions = "", std::string const& mode = "")
{
    return "<WorkflowConfig><Workflow id='" + id + "' executionMode='" + mode +
           "'><Script><![CDATA[var repo = new RepoAccessor('global'); var out = "
           "repo.GetHistoryStream('Test.Out');"
           "function report(t) { out.PushNew({text: String(t)}); }\n" +
           script + "]]></Script><Subscriptions>" + subscriptions +
           "</Subscriptions></Workflow></WorkflowConfig>";
}

// The rule lets a push of 5 start a run and ignores a push of 0.
std::string const ON_VALUES = "<Subscription Stream='Test.Values' Rule='i32 != 0'/>";
std::string const REPORT_VALUE = "report(new NoticeSample().GetKey('i32'));";
// Keeps its thread busy until Test.Gate holds a sample, then reports the value that triggered it.
// It is built from REPORT_VALUE and must stay below it, since these strings are initialised in the
// order they are written.
std::string const GATED = "var gate = repo.GetHistoryStream('Test.Gate');"
                          "while (gate.GetLatest() === null) { Sleep(5); }" +
                          REPORT_VALUE;

// Keeps the text of every sample pushed into its stream, beyond the stream's own life.
class Recorder
{
public:
    // Called from the thread of the script that pushes, while the test thread may be reading,
    // hence the lock.
    void onPush(void const*, arvolt::core::streamcore::SubscriptionArgs& args)
    {
        std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(args.sample.GetString(args.sample.EntryId("text")));
    }
    // Returns a copy made under the lock, so the caller can go through it while further texts
    // arrive.
    std::vector<std::string> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> texts;
};

// A running agent with the workflow engine bundle and one "TaskWeaver" instance, and the streams
// the workflows of these tests use.
class TaskWeaverServiceTest : public ::testing::Test
{
protected:
    // The attributes are pasted directly behind the Type attribute, so a non-empty text has to
    // begin with a space. An empty text leaves the thread number unset.
    void startAgent(std::string const& serviceAttributes = " ThreadMaxNumber=\"1\"")
    {
        // The bundle must be in the agent's home before the start, which asks for it by the same
        // name and version.
        home.provide(TASKWEAVER_BUNDLE, "arvolt.taskweaver", "2.7.1");
        agent = home.start(AgentHome::bundleElement("arvolt.taskweaver", "2.7.1"),
                           "<Service Name=\"" + ENGINE + "\" Type=\"TaskWeaver\"" + serviceAttributes + "/>");
        auto& types = *agent->GetStreamTypeRepo();
        auto& streams = *agent->GetStreamRepo();
        auto* valuesType = types.Add("Test.Values")->Add(arvolt::utils::Version(1, 0, 0));
        valuesType->Add("i32", arvolt::BaseType::Int32, 1);
        textType = types.Add("Test.Text")->Add(arvolt::utils::Version(1, 0, 0));
        textType->Add("text", arvolt::BaseType::String, 0);
        // The casts are sound because each stream is created as a HistoryStream in the same
        // statement. The pointers must not be used after a test has reset the agent.
        values = static_cast<HistoryStream*>(streams.add("Test.Values", new HistoryStream(valuesType, 1)));
        out = static_cast<HistoryStream*>(streams.add("Test.Out", new HistoryStream(textType, 100)));
        gate = static_cast<HistoryStream*>(streams.add("Test.Gate", new HistoryStream(textType, 1)));
        // Subscribed before a test can add a workflow, so no report is missed.
        out->subscribe(arvolt::core::streamcore::StreamSubscription(
            arvolt::core::streamcore::Always(), Poco::delegate(&recorder, &Recorder::onPush)));
    }

    // The agent is null if the test has already shut it down and reset it, or never started one.
    void TearDown() override
    {
        if (agent) {
            agent->Shutdown();
        }
    }

    // Pushes the XML into the engine's member stream of the method's name and runs the method.
    void call(std::string const& method, std::string const& xml)
    {
        auto engine = agent->GetServiceRepo()->service(ENGINE).lock();
        // A failed assertion here leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(engine);
        // Works for AddWorkflow and RemoveWorkflow, whose streams bear the method's name and have
        // a DataString entry. ValidateWorkflow has neither.
        auto& member = agent->GetStreamRepo()->GetGroup(engine->memberGroupPath()).get<HistoryStream>(method);
        Sample sample(member.streamType());
        sample.Set(sample.EntryId("DataString"), xml);
        member.pushNew(sample, arvolt::CallerId());
        // Waits for the method to finish, so an exception from it reaches the test that made the
        // call.
        engine->method(method).execute().withInputParam(member).synchronously();
    }

    // Starting the run is part of the push: if the engine refuses it, the exception comes out of
    // this call.
    void push(int i32)
    {
        Sample sample(values->streamType());
        sample.Set(sample.EntryId("i32"), 0, i32);
        values->pushNew(sample, arvolt::CallerId());
    }

    // GATED looks only for the presence of a sample, so an empty one will do. The gate then stays
    // open for the rest of the test.
    void openGate() { gate->pushNew(Sample(textType), arvolt::CallerId()); }

    std::vector<std::string> reports() const { return recorder.all(); }

    // Waits for at least this many reports. Surplus ones do not fail here but in the exact
    // comparison at the end of a test.
    bool waitReports(std::size_t count)
    {
        return waitUntil([&] { return recorder.all().size() >= count; });
    }

    // Declared before the agent and therefore destroyed after it: the subscription on Test.Out
    // points to this object.
    Recorder recorder;
    AgentHome home;
    std::unique_ptr<arvolt::core::Arvolt> agent;
    arvolt::core::streamcore::StreamType* textType = nullptr;
    HistoryStream* values = nullptr;
    HistoryStream* out = nullptr;
    HistoryStream* gate = nullptr;
};

TEST_F(TaskWeaverServiceTest, AddTriggerRemoveAndReAddThroughTheMethods)
{
    startAgent();
    std::string const first =
        workflowXml("w", "report('first ' + new NoticeSample().GetKey('i32'));", ON_VALUES);
    call("AddWorkflow", first);
    push(0); // refused by the rule
    push(5);
    ASSERT_TRUE(waitReports(1));
    // The id "w" is already taken, so the new script is not used. The stored one runs once without
    // a trigger and reports "first undefined".
    call("AddWorkflow", workflowXml("w", "report('ignored');", ON_VALUES, "Load"));
    ASSERT_TRUE(waitReports(2)); // the stored script, run for the Load mode
    call("RemoveWorkflow", first);
    EXPECT_FALSE(values->hasSubscriptions());
    // Nothing listens any more, so 6 must not be reported, not even when the workflow is added
    // again with 6 still in the stream.
    push(6);
    call("AddWorkflow", workflowXml("w", "report('second ' + new NoticeSample().GetKey('i32'));", ON_VALUES));
    push(7);
    ASSERT_TRUE(waitReports(3));
    // A workflow without subscriptions runs once as soon as it is added.
    call("AddWorkflow", workflowXml("once", "report('once');"));
    ASSERT_TRUE(waitReports(4));
    // Shutting down first means that no run can report any more, so the comparison also proves
    // that 0, 6 and 'ignored' left no trace.
    agent->Shutdown();
    agent.reset();
    EXPECT_EQ(reports(), (std::vector<std::string>{"first 5", "first undefined", "second 7", "once"}));
}

TEST_F(TaskWeaverServiceTest, OneThreadRunsOneAndQueuesSixteenAndRefusesTheNextAtThePusher)
{
    startAgent();
    call("AddWorkflow", workflowXml("w", GATED, ON_VALUES));
    push(1);
    // The first run holds the only thread from its start on: the next sixteen wait.
    for (int i = 2; i <= 17; ++i) {
        push(i);
    }
    // The inner catch checks the text and rethrows, so that the outer macro can still check the
    // type. Value 1 is running and 2 to 17 fill the sixteen places, which leaves none for 18.
    EXPECT_THROW(
        {
            try {
                push(18);
            } catch (std::runtime_error const& e) {
                EXPECT_STREQ(e.what(), "Error starting new workflow task - run out of resources.");
                throw;
            }
        },
        std::runtime_error);
    openGate();
    ASSERT_TRUE(waitReports(17));
    std::vector<std::string> expected;
    for (int i = 1; i <= 17; ++i) {
        expected.push_back(std::to_string(i));
    }
    // With a single thread the waiting runs must follow in the order of their pushes, and the
    // refused 18 must not appear.
    EXPECT_EQ(reports(), expected);
}

TEST_F(TaskWeaverServiceTest, ShutdownWithRunsWaitingAndRunningReturns)
{
    startAgent();
    call("AddWorkflow", workflowXml("w", "report('started'); while (true) { Sleep(1000); }", ON_VALUES));
    push(1);
    // Once this report is there the only thread is taken, so the next five pushes can only wait.
    ASSERT_TRUE(waitReports(1));
    for (int i = 2; i <= 6; ++i) {
        push(i);
    }
    // The script never ends by itself, so returning from here is part of the check: the running
    // script must be stopped, and the five waiting ones must not start.
    agent->Shutdown();
    agent.reset();
    EXPECT_EQ(reports(), std::vector<std::string>{"started"});
}

TEST_F(TaskWeaverServiceTest, AMissingStreamOrABadWorkflowFailsTheCall)
{
    startAgent();
    try {
        call("AddWorkflow", workflowXml("w", "1", "<Subscription Stream='No.Such'/>"));
        FAIL() << "added";
    } catch (std::invalid_argument const& e) {
        EXPECT_STREQ(e.what(), "Event trigger cannot be created. Reason: Stream 'No.Such' does not exist.");
    }
    // Well-formed XML without the expected root element is refused, and so is an empty text.
    EXPECT_THROW(call("AddWorkflow", "<Nothing/>"), std::runtime_error);
    EXPECT_THROW(call("RemoveWorkflow", ""), std::runtime_error);
}

TEST_F(TaskWeaverServiceTest, TheAgentValidatesWorkflowFilesThroughTheEngine)
{
    startAgent();
    // A Poco::TemporaryFile only reserves a name and creates no file, so the third path, never
    // written to, does not exist.
    Poco::TemporaryFile valid;
    Poco::TemporaryFile malformed;
    Poco::TemporaryFile missing;
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // the agent reads it.
    std::ofstream(valid.path()) << workflowXml("v", "1");
    std::ofstream(malformed.path()) << "<WorkflowConfig><Workflow>";
    EXPECT_TRUE(agent->validateWorkflow(valid.path()));
    EXPECT_FALSE(agent->validateWorkflow(malformed.path()));
    EXPECT_FALSE(agent->validateWorkflow(missing.path()));
    // Both other files contain text, so this message comes from the missing one, which is treated
    // as an empty workflow.
    EXPECT_NE(home.logText().find("Error parsing workflow: Empty workflow string!"), std::string::npos);
}

TEST_F(TaskWeaverServiceTest, RegistersItsParameterTypesAndMembers)
{
    startAgent();
    auto& types = *agent->GetStreamTypeRepo();
    for (auto const& type :
         {std::pair<char const*, char const*>{"TaskWeaver.ValidateWorkflowParams", "workflowFilename"},
          {"TaskWeaver.AddRemoveWorkflow", "DataString"}}) {
        auto* streamType = types.Get(type.first).Get(arvolt::utils::Version(1, 0, 0));
        ASSERT_EQ(streamType->GetNumEntries(), 1u);
        EXPECT_EQ(streamType->getEntry(0).name, type.second);
        EXPECT_EQ(streamType->getEntry(0).type, arvolt::BaseType::String);
    }
    auto engine = agent->GetServiceRepo()->service(ENGINE).lock();
    auto& group = agent->GetStreamRepo()->GetGroup(engine->memberGroupPath());
    // These are names of streams, the next loop has names of methods: the validation stream ends
    // in "Params", its method does not.
    for (char const* name : {"ValidateWorkflowParams", "AddWorkflow", "RemoveWorkflow"}) {
        auto* stream = group.getPtr<HistoryStream>(name);
        ASSERT_NE(stream, nullptr) << name;
        // One place is enough, as a call reads only the input pushed just before it.
        EXPECT_EQ(stream->maxSize(), 1u);
    }
    for (char const* name : {"ValidateWorkflow", "AddWorkflow", "RemoveWorkflow"}) {
        EXPECT_NO_THROW(engine->method(name)) << name;
    }
}

// One instance driven directly with the running agent's repositories.
class TaskWeaverInstanceTest : public TaskWeaverServiceTest
{
protected:
    // Needs a started agent, whose repositories it passes on as plain pointers. The logger is the
    // capturing one, which keeps messages of the instance under test apart from the agent's.
    arvolt::ServiceArgs args()
    {
        return {{},
                agent->GetStreamRepo(),
                agent->GetStreamTypeRepo(),
                agent->GetBundleRepo(),
                agent->GetServiceRepo(),
                agent->GetServiceFactory(),
                &log.logger};
    }

    arvolt::testsupport::CapturedLogger log;
};

TEST_F(TaskWeaverInstanceTest, ReadsAndWritesItsConfiguration)
{
    startAgent("");
    // The configuration to read, the thread number expected when it is written back, and whether
    // reading it must log a warning.
    struct Case
    {
        char const* node;
        char const* written;
        bool warned;
    };
    // A missing number and one that cannot be read both end up as -1, without a warning.
    Case const cases[] = {
        {"<Service/>", "-1", false},
        {"<Service ThreadMaxNumber='x'/>", "-1", false},
        {"<Service ThreadMaxNumber='2'/>", "2", false},
        {"<Service ThreadMaxNumber='3'><WorkflowDirectory>/tmp</WorkflowDirectory></Service>", "3", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.node);
        // The channel is shared by all cases; without this the warning count would include
        // messages of earlier ones.
        log.channel->clear();
        arvolt::TaskWeaver service(log.logger);
        std::istringstream text(c.node);
        arvolt::core::serialization::XmlArchive config(text);
        service.init(config.GetRoot(), args());
        arvolt::core::serialization::XmlArchive written("Service");
        arvolt::core::serialization::NodeRef root = written.GetRoot();
        service.serialize(root);
        EXPECT_EQ(root["ThreadMaxNumber"].GetValue(), c.written);
        // The outdated element is accepted with a warning when read but not written back.
        EXPECT_FALSE(root["WorkflowDirectory"].Exists());
        auto const warnings = log.channel->texts(Poco::Message::PRIO_WARNING);
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(warnings[0].rfind(
                          "Configuration <WorkflowDirectory> is outdated. For more information see ", 0),
                      0u);
        }
        service.shutdown();
    }
}

TEST_F(TaskWeaverInstanceTest, MethodsCheckTheirInputAndNeedAnEngine)
{
    startAgent("");
    // init() is not called on this instance, so it has no engine to pass a workflow to.
    arvolt::TaskWeaver service(log.logger);
    auto* addRemoveType =
        agent->GetStreamTypeRepo()->Get("TaskWeaver.AddRemoveWorkflow").Get(arvolt::utils::Version(1, 0, 0));
    HistoryStream input(addRemoveType, 1);
    Sample sample(addRemoveType);
    sample.Set(sample.EntryId("DataString"), workflowXml("w", "1"));
    input.pushNew(sample, arvolt::CallerId());
    auto& group = agent->GetStreamRepo()->GetRoot();
    arvolt::Method::Outputs const noOutputs;
    // Three inputs for the three outcomes: no stream at all, a stream that no longer exists, and a
    // valid one that gets past the input checks.
    arvolt::Method::Inputs none;
    arvolt::Method::Inputs detached;
    detached.addDetached();
    arvolt::Method::Inputs given;
    given.add(input);

    using Member = void (arvolt::TaskWeaver::*)(arvolt::Method::StreamGroup&, arvolt::Method::Inputs const&,
                                                arvolt::Method::Outputs const&);
    struct Case
    {
        char const* name;
        Member member;
    };
    // The two input checks throw different types, so a swap between them would not be caught here
    // and would fail the test.
    for (auto const& c : {Case{"validateWorkflow", &arvolt::TaskWeaver::validateWorkflow},
                          Case{"addWorkflow", &arvolt::TaskWeaver::addWorkflow},
                          Case{"removeWorkflow", &arvolt::TaskWeaver::removeWorkflow}}) {
        SCOPED_TRACE(c.name);
        try {
            (service.*c.member)(group, none, noOutputs);
            FAIL();
        } catch (std::invalid_argument const& e) {
            EXPECT_EQ(e.what(), std::string("TaskWeaver: Input stream cannot be empty inside the ") + c.name);
        }
        try {
            (service.*c.member)(group, detached, noOutputs);
            FAIL();
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(e.what(),
                      std::string("TaskWeaver: Input stream does not exist anymore in ") + c.name + ".");
        }
    }
    // The valid input carries DataString, the entry these two methods take. Their message only has
    // to contain the method's name.
    for (auto const& c : {Case{"addWorkflow", &arvolt::TaskWeaver::addWorkflow},
                          Case{"removeWorkflow", &arvolt::TaskWeaver::removeWorkflow}}) {
        try {
            (service.*c.member)(group, given, noOutputs);
            FAIL() << c.name;
        } catch (std::runtime_error const& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
}

} // namespace
