/*
 * Runs the workflow loader inside a real agent and judges it by two outside signs: the texts that
 * loaded workflows push into the stream Test.Out, and the lines in the agent's log. The fixture
 * starts an agent with an engine and a loader, then creates the stream; a test then packs a bundle
 * with an extensions.xml and scripts, installs it and starts it. The stream has to exist before
 * such a bundle starts, since its scripts write to it.
 */
#include <arvolt/testsupport/AgentHome.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <ScriptLoader.h>

#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/Logger.h>
#include <Poco/OSP/Bundle.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::testsupport::AgentHome;
using arvolt::testsupport::countOf;
using arvolt::testsupport::waitUntil;

// The id is also the text the script pushes, so a sample in Test.Out tells which workflow ran. The
// padding sits in a script comment that the line break ends, so it changes the size of the file
// but not what the script does.
std::string workflow(std::string const& id, std::string const& padding = "")
{
    return "<WorkflowConfig><Workflow id='" + id +
           "'><Script><![CDATA[new RepoAccessor('global').GetHistoryStream('Test.Out').PushNew({text: '" +
           id + "'}); // " + padding + "\n]]></Script></Workflow></WorkflowConfig>";
}

// The closing entry belongs to another extension point and names a file that no test packs, so the
// loader has to pass over it.
std::string extensions(std::vector<std::string> const& scripts)
{
    std::string xml = "<extensions>";
    for (auto const& script : scripts) {
        xml += "<extension point='com.brantel.arvolt.workflow-engine' script='" + script + "'/>";
    }
    return xml + "<extension point='some.other.point' script='a.xml'/></extensions>";
}

// A running agent with the workflow engine "engine" and the loader "loader".
class ScriptLoaderTest : public ::testing::Test
{
protected:
    // The name goes only into the loader's setting; the engine service itself is always called
    // "engine". Any other name therefore leaves the loader pointing at a service that does not
    // exist.
    void startAgent(std::string const& engineName = "engine")
    {
        home.provide(TASKWEAVER_BUNDLE, "arvolt.taskweaver");
        home.provide(SCRIPTLOADER_BUNDLE, "arvolt.service.wfmanager");
        agent = home.start(AgentHome::bundleElement("arvolt.taskweaver") +
                               AgentHome::bundleElement("arvolt.service.wfmanager"),
                           "<Service Name=\"engine\" Type=\"TaskWeaver\" ThreadMaxNumber=\"2\"/>"
                           "<Service Name=\"loader\" Type=\"ScriptLoader\" WorkflowEngineServiceName=\"" +
                               engineName + "\"/>");
        auto* textType = agent->GetStreamTypeRepo()->Add("Test.Text")->Add(arvolt::utils::Version(1, 0, 0));
        textType->Add("text", arvolt::BaseType::String, 0);
        out = static_cast<HistoryStream*>(
            agent->GetStreamRepo()->add("Test.Out", new HistoryStream(textType, 10)));
    }

    void TearDown() override
    {
        // The agent is null when the start threw, and TearDown runs all the same.
        if (agent) {
            agent->Shutdown();
        }
    }

    Poco::OSP::Bundle::Ptr installAndStart(std::vector<std::pair<std::string, std::string>> const& files)
    {
        std::istringstream archive(home.pack("test.workflows", files, ""));
        Poco::OSP::Bundle::Ptr bundle = agent->GetBundleRepo()->installBundle(archive);
        bundle->start();
        return bundle;
    }

    // A set, because the workflows may push in either order. It also hides repeats, so how often
    // something was loaded has to be counted in the log.
    std::set<std::string> outTexts() const
    {
        std::set<std::string> texts;
        for (auto const& sample : out->getAll()) {
            texts.insert(sample.GetString(sample.EntryId("text")));
        }
        return texts;
    }

    // Declared before the agent, so it is destroyed after it.
    AgentHome home;
    std::unique_ptr<arvolt::core::Arvolt> agent;
    HistoryStream* out = nullptr;
};

TEST_F(ScriptLoaderTest, EachExtensionIsAddedWhenItsBundleStartsAndRemovedWhenItStops)
{
    startAgent();
    // Makes one.xml more than 9000 characters long. Were it cut short on the way, its CDATA
    // section would stay open and "one" would not arrive.
    std::string const large = std::string(9000, 'x');
    // Of the four entries only one.xml and two.xml can be loaded. The empty name and the file
    // absent from the bundle must yield neither a loaded workflow nor a "Cannot load workflow"
    // line.
    auto bundle = installAndStart({{"extensions.xml", extensions({"one.xml", "two.xml", "", "missing.xml"})},
                                   {"one.xml", workflow("one", large)},
                                   {"two.xml", workflow("two")}});
    // The scripts need not have run when start returns, hence the polling.
    ASSERT_TRUE(waitUntil([&] { return outTexts().size() == 2; }));
    EXPECT_EQ(outTexts(), (std::set<std::string>{"one", "two"}));
    std::string log = home.logText();
    EXPECT_EQ(countOf(log, "Workflow loaded: test.workflows"), 2u);
    EXPECT_EQ(countOf(log, "Cannot load workflow"), 0u);

    bundle->stop();
    // Read without waiting: the unloading has to be finished and logged by the time stop returns.
    log = home.logText();
    EXPECT_EQ(countOf(log, "Workflow unloaded: test.workflows"), 2u);
    EXPECT_EQ(countOf(log, "Cannot unload workflow"), 0u);
}

TEST_F(ScriptLoaderTest, AnEngineRemovedLaterGivesOneLinePerExtension)
{
    startAgent();
    // The loader found its engine during startup, so this makes the lookup fail later, when the
    // bundle's extensions are added.
    agent->GetServiceRepo()->remove("engine");
    installAndStart({{"extensions.xml", extensions({"one.xml", "two.xml"})},
                     {"one.xml", workflow("one")},
                     {"two.xml", workflow("two")}});
    EXPECT_EQ(countOf(home.logText(), "Cannot load workflow: Could not find service with name 'engine'."),
              2u);
}

TEST_F(ScriptLoaderTest, AnUnknownEngineFailsTheInitialisation)
{
    // Has to return normally: a loader that cannot be initialised is logged and left out of the
    // repository, while the agent goes on starting.
    startAgent("nope");
    EXPECT_NE(home.logText().find("Could not find service with name 'nope'."), std::string::npos);
    EXPECT_THROW(agent->GetServiceRepo()->service("loader").lock(), arvolt::ServiceNotFoundException);
}

TEST_F(ScriptLoaderTest, WritesBackTheEngineName)
{
    startAgent();
    // A second loader beside the one the agent runs, so that init and serialize can be called
    // directly.
    arvolt::ScriptLoader loader(Poco::Logger::get("scriptloader_test"));
    std::istringstream text("<Service WorkflowEngineServiceName='engine'/>");
    arvolt::core::serialization::XmlArchive config(text);
    // Another instance's extension point holds the id: init fails, yet the name was read.
    EXPECT_ANY_THROW(loader.init(config.GetRoot(), arvolt::ServiceArgs{{},
                                                                       agent->GetStreamRepo(),
                                                                       agent->GetStreamTypeRepo(),
                                                                       agent->GetBundleRepo(),
                                                                       agent->GetServiceRepo(),
                                                                       agent->GetServiceFactory(),
                                                                       agent->GetLogger()}));
    // A new, empty archive, so the name found in it can only come from serialize and not from the
    // text read above.
    arvolt::core::serialization::XmlArchive written("Service");
    arvolt::core::serialization::NodeRef root = written.GetRoot();
    loader.serialize(root);
    EXPECT_EQ(root["WorkflowEngineServiceName"].GetValue(), "engine");
}

} // namespace
