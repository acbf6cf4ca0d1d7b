#include "KeyPair.h"

#include <arvolt/testsupport/AgentHome.h>
#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <bundlesignature/BundleSignature.h>

#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/OSP/Bundle.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::testsupport::AgentHome;
using arvolt::testsupport::storedArchive;
using arvolt::testsupport::waitUntil;
using bundledrop_test::makeKeyPair;

struct Report
{
    std::string requestId;
    int code;
    std::string text;
    bool operator==(Report const& other) const
    {
        return requestId == other.requestId && code == other.code && text == other.text;
    }
};

std::ostream& operator<<(std::ostream& out, Report const& report)
{
    return out << "{" << report.requestId << ", " << report.code << ", " << report.text << "}";
}

class ReportRecorder
{
public:
    void onPush(void const*, arvolt::core::streamcore::SubscriptionArgs& args)
    {
        Sample const& s = args.sample;
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back({s.GetString(s.EntryId("RequestID")), s.GetInt32(s.EntryId("RetCode"), 0),
                           s.GetString(s.EntryId("RetDescription"))});
    }
    std::vector<Report> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Report> result;
        result.swap(reports);
        return result;
    }

private:
    std::mutex mutex;
    std::vector<Report> reports;
};

std::string const WORKFLOW_SCRIPT = "var out = new RepoAccessor('global').GetHistoryStream('Test.Out');"
                                    "out.PushNew({text: 'ran ' + new NoticeSample().GetKey('i32')});";
std::string const WORKFLOW_XML =
    "<WorkflowConfig><Workflow id='shipped'><Script><![CDATA[" + WORKFLOW_SCRIPT +
    "]]></Script><Subscriptions><Subscription Stream='Test.Values'/></Subscriptions>"
    "</Workflow></WorkflowConfig>";
std::string const EXTENSIONS = "<extensions><extension point='com.brantel.arvolt.workflow-engine' "
                               "script='workflow.xml'/></extensions>";

std::vector<std::pair<std::string, std::string>> const WORKFLOW_FILES = {{"extensions.xml", EXTENSIONS},
                                                                         {"workflow.xml", WORKFLOW_XML}};

// A running agent with the workflow engine, the loader and the deployment service, which trusts
// one of two key pairs made for the test suite.
class BundleDropTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        keys = new AgentHome;
        trusted = makeKeyPair(keys->path(""), "trusted");
        untrusted = makeKeyPair(keys->path(""), "untrusted");
    }
    static void TearDownTestSuite()
    {
        delete keys;
        keys = nullptr;
    }

    void startAgent(bool withKey = true)
    {
        home.provide(TASKWEAVER_BUNDLE, "arvolt.taskweaver");
        home.provide(SCRIPTLOADER_BUNDLE, "arvolt.service.wfmanager");
        home.provide(BUNDLEDROP_BUNDLE, "arvolt.bundledrop");
        std::string const trustedKeys =
            withKey ? "<TrustedKeys><Key Path=\"" + trusted.first + "\"/></TrustedKeys>" : "";
        agent =
            home.start(AgentHome::bundleElement("arvolt.taskweaver") +
                           AgentHome::bundleElement("arvolt.service.wfmanager") +
                           AgentHome::bundleElement("arvolt.bundledrop"),
                       "<Service Name=\"engine\" Type=\"TaskWeaver\" ThreadMaxNumber=\"1\"/>"
                       "<Service Name=\"loader\" Type=\"ScriptLoader\" WorkflowEngineServiceName=\"engine\"/>"
                       "<Service Name=\"drop\" Type=\"BundleDrop\">" +
                           trustedKeys + "</Service>");
        auto& streams = *agent->GetStreamRepo();
        auto& types = *agent->GetStreamTypeRepo();
        Sample const info = agent->clientInfoStream()->getLatest();
        clientId = info.GetString(info.EntryId("ClientId"));
        commands = &streams.GetGroup(clientId).get<HistoryStream>("BundleDeployment");
        streams.GetGroup(clientId)
            .get("BundleDeploymentReport")
            .subscribe(arvolt::core::streamcore::StreamSubscription(
                arvolt::core::streamcore::Always(), Poco::delegate(&recorder, &ReportRecorder::onPush)));
        auto* valuesType = types.Add("Test.Values")->Add(arvolt::utils::Version(1, 0, 0));
        valuesType->Add("i32", arvolt::BaseType::Int32, 1);
        auto* textType = types.Add("Test.Text")->Add(arvolt::utils::Version(1, 0, 0));
        textType->Add("text", arvolt::BaseType::String, 0);
        values = static_cast<HistoryStream*>(streams.add("Test.Values", new HistoryStream(valuesType, 1)));
        out = static_cast<HistoryStream*>(streams.add("Test.Out", new HistoryStream(textType, 10)));
    }

    void TearDown() override
    {
        if (agent) {
            agent->Shutdown();
        }
    }

    std::vector<Report> command(std::string const& id, unsigned code, std::string const& payload,
                                std::string const& name = "")
    {
        Sample sample(commands->streamType());
        sample.Set(sample.EntryId("Id"), id);
        sample.Set(sample.EntryId("Command"), 0, code);
        sample.Set(sample.EntryId("Payload"), payload);
        sample.Set(sample.EntryId("Name"), name);
        sample.Set(sample.EntryId("Version"), std::string("9.9.9"));
        commands->pushNew(sample, arvolt::CallerId());
        return recorder.take();
    }

    void push(int i32)
    {
        Sample sample(values->streamType());
        sample.Set(sample.EntryId("i32"), 0, i32);
        values->pushNew(sample, arvolt::CallerId());
    }

    std::string lastOut() const
    {
        if (out->empty()) {
            return "";
        }
        Sample const latest = out->getLatest();
        return latest.GetString(latest.EntryId("text"));
    }

    bool installedOnDisk(std::string const& symbolicName) const
    {
        return Poco::File(home.bundles() + "/" + symbolicName + "_2.7.1").exists();
    }

    static AgentHome* keys;
    static std::pair<std::string, std::string> trusted;
    static std::pair<std::string, std::string> untrusted;

    ReportRecorder recorder;
    AgentHome home;
    std::unique_ptr<arvolt::core::Arvolt> agent;
    std::string clientId;
    HistoryStream* commands = nullptr;
    HistoryStream* values = nullptr;
    HistoryStream* out = nullptr;
};

AgentHome* BundleDropTest::keys = nullptr;
std::pair<std::string, std::string> BundleDropTest::trusted;
std::pair<std::string, std::string> BundleDropTest::untrusted;

TEST_F(BundleDropTest, ASignedWorkflowBundleInstallsRunsAndUninstalls)
{
    startAgent();
    std::string const archive = home.pack("test.workflow", WORKFLOW_FILES, trusted.second);
    ASSERT_NE(archive.rfind("exit ", 0), 0u) << archive;

    EXPECT_EQ(command("install-1", 1, archive),
              (std::vector<Report>{{"install-1", 0, ""}, {"install-1", 2, "Bundle installed successfully"}}));
    auto bundle = agent->GetBundleRepo()->getAutoPtr("test.workflow");
    ASSERT_FALSE(bundle.isNull());
    EXPECT_EQ(bundle->state(), Poco::OSP::Bundle::ACTIVE);
    EXPECT_NE(home.logText().find("Workflow loaded: test.workflow"), std::string::npos);
    push(4);
    ASSERT_TRUE(waitUntil([&] { return lastOut() == "ran 4"; }));

    EXPECT_EQ(command("remove-1", 2, "", "test.workflow"),
              (std::vector<Report>{{"remove-1", 0, ""}, {"remove-1", 2, "Bundle uninstalled successfully"}}));
    EXPECT_NE(home.logText().find("Workflow unloaded: test.workflow"), std::string::npos);
    EXPECT_FALSE(values->hasSubscriptions());
}

TEST_F(BundleDropTest, RefusesArchivesThatAreNotSignedAsTheyAreByATrustedKey)
{
    startAgent();
    std::string const signedArchive = home.pack("test.workflow", WORKFLOW_FILES, trusted.second);
    auto entries = bundlesignature::readEntries(signedArchive);
    std::vector<std::pair<std::string, std::string>> const ordered(entries.begin(), entries.end());
    auto without = [&](std::string const& name) {
        std::vector<std::pair<std::string, std::string>> result;
        for (auto const& entry : ordered) {
            if (entry.first != name) {
                result.push_back(entry);
            }
        }
        return result;
    };
    auto changed = without("workflow.xml");
    changed.emplace_back("workflow.xml", WORKFLOW_XML + " ");
    auto extra = ordered;
    extra.emplace_back("extra.txt", "x");
    auto twice = ordered;
    twice.emplace_back("workflow.xml", WORKFLOW_XML);
    auto directory = ordered;
    directory.emplace_back("scripts/", "");

    struct Case
    {
        char const* title;
        std::string payload;
        std::string reason;
    };
    Case const cases[] = {
        {"unsigned", home.pack("test.workflow", WORKFLOW_FILES, ""), "the archive is not signed"},
        {"listed entry absent", storedArchive(without("workflow.xml")),
         "the signed entry 'workflow.xml' is missing"},
        {"entry not listed", storedArchive(extra), "the entry 'extra.txt' is not signed"},
        {"directory entry not listed", storedArchive(directory), "the entry 'scripts/' is not signed"},
        {"entry twice", storedArchive(twice), "the entry 'workflow.xml' appears more than once"},
        {"entry changed", storedArchive(changed), "the entry 'workflow.xml' was changed"},
        {"untrusted key", home.pack("test.workflow", WORKFLOW_FILES, untrusted.second),
         "the signature is not made by a trusted key"},
        {"signature entry removed", storedArchive(without("META-INF/SIGNATURE")),
         "the archive is not signed"},
    };
    EXPECT_EQ(command("unchanged copy", 1, storedArchive(ordered)).back().code, 2)
        << "the re-packing itself is sound";
    EXPECT_EQ(command("clean up", 2, "", "test.workflow").back().code, 2);

    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(
            command(c.title, 1, c.payload),
            (std::vector<Report>{{c.title, 0, ""}, {c.title, -1, "Could not install bundle: " + c.reason}}));
        EXPECT_TRUE(agent->GetBundleRepo()->getAutoPtr("test.workflow").isNull() ||
                    agent->GetBundleRepo()->getAutoPtr("test.workflow")->state() ==
                        Poco::OSP::Bundle::UNINSTALLED);
        EXPECT_FALSE(installedOnDisk("test.workflow"));
    }
}

// A few hundred bytes that claim a gigabyte, and a deflate bomb, cost no more than their own size
// before they are refused.
TEST_F(BundleDropTest, RefusesClaimingArchivesAndBombsWithoutInflatingThem)
{
    startAgent();
    struct Case
    {
        char const* title;
        std::string payload;
        std::string reason;
    };
    Case const cases[] = {
        {"ZIP64 claim", arvolt::testsupport::zip64ClaimingArchive(1ull << 30),
         "the archive cannot be read: Cannot load bundle: Not a bundle archive"},
        {"deflate bomb", arvolt::testsupport::deflateBombArchive(WORKFLOW_FILES, "bomb.bin", 600),
         "the archive is not signed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        arvolt::testsupport::ResidentGrowth const growth;
        auto const reports = command(c.title, 1, c.payload);
        EXPECT_GROWTH_BELOW(growth, 64 * 1024);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1].code, -1);
        EXPECT_EQ(reports[1].text.rfind("Could not install bundle: " + c.reason, 0), 0u) << reports[1].text;
    }
    EXPECT_FALSE(installedOnDisk("test.workflow"));
}

TEST_F(BundleDropTest, ABundleThatCannotResolveStaysInstalled)
{
    startAgent();
    std::string const archive = home.pack(
        "test.unresolved", WORKFLOW_FILES, trusted.second,
        "<dependency><symbolicName>no.such.bundle</symbolicName><version>2.7.1</version></dependency>");
    auto reports = command("first", 1, archive);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (Report{"first", 0, ""}));
    EXPECT_EQ(reports[1].code, -1);
    EXPECT_EQ(reports[1].text.rfind("Could not install bundle: Cannot resolve bundle", 0), 0u)
        << reports[1].text;
    auto bundle = agent->GetBundleRepo()->getAutoPtr("test.unresolved");
    ASSERT_FALSE(bundle.isNull());
    EXPECT_EQ(bundle->state(), Poco::OSP::Bundle::INSTALLED);

    reports = command("second", 1, archive);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].code, -1);
    EXPECT_EQ(reports[1].text.rfind("Could not install bundle: Cannot install bundle", 0), 0u)
        << reports[1].text;
}

TEST_F(BundleDropTest, WithoutATrustedKeyNothingInstalls)
{
    startAgent(false);
    auto const reports = command("id", 1, home.pack("test.workflow", WORKFLOW_FILES, trusted.second));
    EXPECT_EQ(reports,
              (std::vector<Report>{{"id", 0, ""},
                                   {"id", -1, "Could not install bundle: no trusted key is configured"}}));
    EXPECT_FALSE(installedOnDisk("test.workflow"));
}

TEST_F(BundleDropTest, CommandsOutsideTheProtocolAreAnsweredAsThePartSays)
{
    startAgent();
    EXPECT_EQ(command("zero", 0, ""), (std::vector<Report>{{"zero", 1, ""}}));
    EXPECT_EQ(command("three", 3, ""), (std::vector<Report>{{"three", 1, ""}}));
    std::string const binaryId("a\0b\xff", 4);
    EXPECT_EQ(command(binaryId, 7, ""), (std::vector<Report>{{binaryId, 1, ""}}));
    EXPECT_EQ(command("", 0, ""), (std::vector<Report>{{"", 1, ""}}));

    for (std::string const& payload : {std::string(), std::string("not an archive at all, just text")}) {
        auto const reports = command("bad", 1, payload);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0], (Report{"bad", 0, ""}));
        EXPECT_EQ(reports[1].code, -1);
        EXPECT_EQ(reports[1].text.rfind("Could not install bundle: ", 0), 0u) << reports[1].text;
    }
    EXPECT_EQ(command("gone", 2, "", "no.such.bundle"),
              (std::vector<Report>{
                  {"gone", 0, ""},
                  {"gone", -1, "Could not uninstall bundle: Bundle exception: Bundle not found"}}));
}

TEST(BundleDropConfiguration, AnUnreadableKeyFailsTheStartOfTheService)
{
    AgentHome home;
    home.provide(BUNDLEDROP_BUNDLE, "arvolt.bundledrop");
    std::string const missing = home.path("missing.pem");
    auto agent = home.start(AgentHome::bundleElement("arvolt.bundledrop"),
                            "<Service Name=\"drop\" Type=\"BundleDrop\"><TrustedKeys><Key Path=\"" + missing +
                                "\"/></TrustedKeys></Service>");
    EXPECT_NE(home.logText().find("cannot read the public key '" + missing + "'"), std::string::npos);
    agent->Shutdown();
}

} // namespace
