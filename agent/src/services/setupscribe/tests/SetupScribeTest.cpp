#include "SetupScribe.h"
#include "GlobalConfigWriter.h"
#include "reflect/Reflect.h"

#include <arvolt/core/Arvolt.h>
#include <arvolt/core/ArvoltInitParams.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamGroup.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/StreamCopier.h>
#include <Poco/TemporaryFile.h>
#include <Poco/UUIDGenerator.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::utils::Version;

namespace {

std::string const bundleSection =
    "<Bundles><Bundle><Name>arvolt.setupscribe</Name><Version>2.7.1</Version></Bundle></Bundles>";
std::string const typeSection =
    "<Group><Groups><Group Name=\"Plant\"><TypeCollections><TypeCollection Name=\"Reading\"><Types>"
    "<Type Version=\"1.0.0\"><Entries><Entry Key=\"Text\" Type=\"String\"/><Entry Key=\"Level\" "
    "Type=\"Int32\"/>"
    "</Entries></Type></Types></TypeCollection></TypeCollections></Group></Groups></Group>";
std::string const streamSection = "<Group><Groups><Group Name=\"plant\"><Streams>"
                                  "<Stream Name=\"source\" Class=\"HistoryStream\" Type=\"Plant.Reading\" "
                                  "TypeVersion=\"1.0.0\" MaxSize=\"2\"/>"
                                  "</Streams></Group></Groups></Group>";

std::string readFile(std::string const& path)
{
    Poco::FileInputStream in(path);
    std::string text;
    Poco::StreamCopier::copyToString(in, text);
    return text;
}

ino_t inodeOf(std::string const& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Counts and keeps the texts pushed into a stream.
struct Pushes
{
    void onPush(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        texts.push_back(args.sample.GetString(args.sample.EntryId("Content")));
    }
    std::vector<std::string> texts;
};

// An agent of its own folder: bundles, code cache, configuration, log; the writer bundle is
// configured, the services are the test's.
class SetupScribeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir.createDirectories();
        Poco::File(path("bundles/arvolt.setupscribe_2.7.1")).createDirectories();
        Poco::File(path("codeCache")).createDirectories();
        Poco::File(SETUPSCRIBE_BUNDLE)
            .copyTo(path("bundles/arvolt.setupscribe_2.7.1/arvolt.setupscribe_2.7.1.bndl"));
        output = path("out/global.xml");
        Poco::File(path("out")).createDirectories();
    }

    void TearDown() override
    {
        if (agent) {
            agent->Shutdown();
        }
    }

    std::string path(std::string const& name) const { return dir.path() + "/" + name; }

    std::unique_ptr<arvolt::core::Arvolt> startFrom(std::string const& configFile) const
    {
        arvolt::core::ArvoltInitParams params;
        std::string const uuid = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
        params.clientName = "AV_" + uuid;
        params.clientId = uuid;
        params.ospInfo.BundleDirectory = {path("bundles")};
        params.ospInfo.CodeCacheDirectory = path("codeCache");
        params.globalConfigFile = configFile;
        params.logLevel = 6;
        params.logType = arvolt::LogType::File;
        params.logProperties = {{"path", path("agent.log")}};
        std::unique_ptr<arvolt::core::Arvolt> started(new arvolt::core::Arvolt);
        started->Init(params);
        return started;
    }

    void start(std::string const& services)
    {
        std::string const config = path("start.xml");
        {
            Poco::FileOutputStream out(config, std::ios::out | std::ios::trunc);
            out << "<GlobalConfig><BundleRepository>" << bundleSection
                << "</BundleRepository><StreamTypeRepository>" << typeSection
                << "</StreamTypeRepository><StreamRepository>" << streamSection
                << "</StreamRepository><ServiceRepository><Services>" << services
                << "</Services></ServiceRepository></GlobalConfig>";
        }
        agent = startFrom(config);
    }

    std::string scribe(std::string const& extra = "") const
    {
        return "<Service Name=\"scribe\" Type=\"SetupScribe\" FilePath=\"" + output + "\"" + extra + "/>";
    }

    void write(std::string const& name = "scribe")
    {
        agent->GetServiceRepo()->service(name).lock()->method("writeGlobalConfig").execute().synchronously();
    }

    void pushSource(std::string const& text)
    {
        auto& source = agent->GetStreamRepo()->get<HistoryStream>("plant.source");
        Sample sample(source.streamType());
        sample.Set(sample.EntryId("Text"), text);
        source.pushNew(sample, CallerId());
    }

    HistoryStream& builtIn() const
    {
        return agent->GetStreamRepo()->get<HistoryStream>(
            arvolt::getUUID(*agent->GetStreamRepo()).toString() + ".GlobalConfig");
    }

    // Initialises a writer of our own with the agent's arguments; the exception's text, or "".
    std::string initFails(std::string const& xml)
    {
        std::istringstream text(xml);
        arvolt::core::serialization::XmlArchive archive(text);
        arvolt::ServiceArgs const args{{},
                                       agent->GetStreamRepo(),
                                       agent->GetStreamTypeRepo(),
                                       agent->GetBundleRepo(),
                                       agent->GetServiceRepo(),
                                       agent->GetServiceFactory(),
                                       agent->GetLogger()};
        arvolt::SetupScribe writer(*agent->GetLogger());
        try {
            writer.init(archive.GetRoot(), args);
        } catch (std::exception const& e) {
            return e.what();
        }
        return "";
    }

    Poco::TemporaryFile dir;
    std::string output;
    std::unique_ptr<arvolt::core::Arvolt> agent;
};

} // namespace

TEST_F(SetupScribeTest, EveryCallWritesTheDocumentAndPushesItMasked)
{
    start(scribe(" Password=\"hunter2\" Broker=\"mqtt://user:secret@broker:1883/x\""));
    Pushes pushes;
    arvolt::core::streamcore::StreamSubscription const subscription(arvolt::core::streamcore::Always(),
                                                                    Poco::delegate(&pushes, &Pushes::onPush));
    builtIn().subscribe(subscription);

    std::vector<ino_t> files;
    std::vector<std::size_t> sizes;
    for (int call = 0; call < 3; ++call) {
        write();
        files.push_back(inodeOf(output));
        sizes.push_back(readFile(output).size());
    }
    builtIn().unsubscribe(subscription);
    ASSERT_EQ(pushes.texts.size(), 3u);
    EXPECT_NE(files[0], files[1]); // each call replaced the file
    EXPECT_NE(files[1], files[2]);
    EXPECT_EQ(sizes[1], sizes[2]); // the previous document does not nest into the next

    std::string const file = readFile(output);
    EXPECT_EQ(file.find("GlobalConfig&gt;"), std::string::npos);
    EXPECT_NE(file.find("hunter2"), std::string::npos);
    EXPECT_NE(file.find("mqtt://user:secret@broker:1883/x"), std::string::npos);
    std::string const shown = pushes.texts.back();
    EXPECT_EQ(shown.find("hunter2"), std::string::npos);
    EXPECT_EQ(shown.find("secret"), std::string::npos);
    EXPECT_NE(shown.find("mqtt://********@broker:1883/x"), std::string::npos);
    EXPECT_NE(shown.find("\"********\""), std::string::npos);
    // The sections in their order.
    std::vector<std::string::size_type> positions;
    for (char const* section :
         {"<StreamTypeRepository", "<StreamRepository", "<BundleRepository", "<ServiceRepository"}) {
        positions.push_back(file.find(section));
        ASSERT_NE(positions.back(), std::string::npos) << section;
    }
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));

    struct stat info
    {
    };
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SetupScribeTest, KeyPassPhrasesAndPairingCodesAreMaskedToo)
{
    start(scribe(
        " PasswordPhrase=\"phrase-4711\" WeakPairingCode=\"code-4712\" PrivateKeyPassword=\"key-4713\""));
    Pushes pushes;
    arvolt::core::streamcore::StreamSubscription const subscription(arvolt::core::streamcore::Always(),
                                                                    Poco::delegate(&pushes, &Pushes::onPush));
    builtIn().subscribe(subscription);
    write();
    builtIn().unsubscribe(subscription);
    ASSERT_EQ(pushes.texts.size(), 1u);
    std::string const file = readFile(output);
    for (char const* secret : {"phrase-4711", "code-4712", "key-4713"}) {
        EXPECT_NE(file.find(secret), std::string::npos) << secret;
        EXPECT_EQ(pushes.texts.back().find(secret), std::string::npos) << secret;
    }
}

TEST_F(SetupScribeTest, ASourceSampleIsWrittenOnceAndIllFormedTextLeavesTheFile)
{
    {
        Poco::FileOutputStream old(output);
        old << "kept until the first write";
    }
    start(scribe(" GlobalConfigStream=\"plant.source\" GlobalConfigContentEntry=\"Text\""));
    EXPECT_EQ(readFile(output), "kept until the first write");

    pushSource("<Doc><Long>a long first document</Long></Doc>");
    write();
    EXPECT_EQ(readFile(output), "<Doc><Long>a long first document</Long></Doc>");
    ino_t const first = inodeOf(output);
    write(); // same sample: nothing written
    EXPECT_EQ(inodeOf(output), first);

    pushSource("<Short/>");
    write();
    EXPECT_EQ(readFile(output), "<Short/>"); // no tail of the longer one

    pushSource("<Broken>");
    try {
        write();
        ADD_FAILURE() << "ill-formed text was taken";
    } catch (arvolt::GlobalConfigWriterUpdateException const& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not parse input xml. Reason: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(readFile(output), "<Short/>");
    EXPECT_NO_THROW(write()); // the refused sample is not taken again
    EXPECT_EQ(readFile(output), "<Short/>");
}

TEST_F(SetupScribeTest, TheWrittenFileStartsTheSameAgentAgain)
{
    start(scribe());
    write();
    agent->Shutdown();
    agent.reset();

    agent = startFrom(output);
    EXPECT_NE(agent->GetStreamTypeRepo()->GetPtr("Plant.Reading"), nullptr);
    EXPECT_NE(agent->GetStreamRepo()->getPtr<HistoryStream>("plant.source"), nullptr);
    EXPECT_FALSE(agent->GetBundleRepo()->getAutoPtr("arvolt.setupscribe").isNull());
    auto service = agent->GetServiceRepo()->service("scribe").lock();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->typeName(), "SetupScribe");
}

TEST_F(SetupScribeTest, InitialisationFailuresGiveTheirTexts)
{
    start("");
    auto* streams = agent->GetStreamRepo();
    streams->add(
        "plant.empty",
        new HistoryStream(agent->GetStreamTypeRepo()->Get("Plant.Reading").Get(Version(1, 0, 0)), 1));
    std::string const file = " FilePath=\"" + output + "\"";
    struct Case
    {
        std::string attributes;
        std::string text;
    };
    Case const cases[] = {
        {"", "Value at position 'Service/FilePath' broke rule 'Is mandatory'."},
        {file + " GlobalConfigStream=\"plant.none\"", "Item 'plant.none' does not exist."},
        {" FilePath=\"" + path("no/such/dir/global.xml") + "\"", "Could not create config store. Reason: "},
        {file + " GlobalConfigStream=\"plant.source\"",
         "GlobalConfigWriter::GlobalConfigWriter: Stream does not contain entry 'Content'."},
        {file + " GlobalConfigStream=\"plant.source\" GlobalConfigContentEntry=\"Level\"",
         "GlobalConfigWriter::GlobalConfigWriter: Stream entry is not of type string."},
        {file + " GlobalConfigStream=\"plant.source\" GlobalConfigContentEntry=\"Text\"", ""},
    };
    for (auto const& c : cases) {
        std::string const text = initFails("<Service" + c.attributes + "/>");
        EXPECT_EQ(text.substr(0, c.text.size()), c.text) << c.attributes;
        EXPECT_EQ(text.empty(), c.text.empty()) << c.attributes;
    }

    // An empty source fails the call; a writer that never initialised does nothing.
    std::istringstream xml("<Service" + file +
                           " GlobalConfigStream=\"plant.empty\" GlobalConfigContentEntry=\"Text\"/>");
    arvolt::core::serialization::XmlArchive archive(xml);
    arvolt::ServiceArgs const args{{},
                                   streams,
                                   agent->GetStreamTypeRepo(),
                                   agent->GetBundleRepo(),
                                   agent->GetServiceRepo(),
                                   agent->GetServiceFactory(),
                                   agent->GetLogger()};
    arvolt::SetupScribe writer(*agent->GetLogger());
    arvolt::SetupScribe idle(*agent->GetLogger());
    std::shared_ptr<arvolt::core::streamcore::StreamGroup> group(
        new arvolt::core::streamcore::StreamGroup("g", nullptr, '.'));
    EXPECT_NO_THROW(idle.writeGlobalConfig(*group, {}, {}));
    writer.init(archive.GetRoot(), args);
    try {
        writer.writeGlobalConfig(*group, {}, {});
        ADD_FAILURE();
    } catch (arvolt::core::streamcore::SampleNotFoundException const& e) {
        EXPECT_STREQ(e.what(), "No Sample in Stream. Stream is empty.");
    }
}

TEST_F(SetupScribeTest, AFailedWriteOrBuildLeavesTheMethodWithItsText)
{
    start(scribe());
    write();
    Poco::File(path("out")).remove(true);
    try {
        write();
        ADD_FAILURE() << "the file's folder is gone";
    } catch (arvolt::GlobalConfigWriterUpdateException const& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not write to config store. Reason: ", 0), 0u)
            << e.what();
    }

    std::string const builtInPath = arvolt::getUUID(*agent->GetStreamRepo()).toString() + ".GlobalConfig";
    ASSERT_TRUE(agent->GetStreamRepo()->Remove(builtInPath));
    EXPECT_THROW(write(), std::exception);
    agent->Shutdown();
    agent.reset();
    std::string const log = readFile(path("agent.log"));
    EXPECT_NE(
        log.find("Could not fill 'GlobalConfig' stream. Reason: Item '" + builtInPath + "' does not exist."),
        std::string::npos)
        << log;
}
