/*
 * Runs a real agent through its life cycle and checks what can be seen from outside: state,
 * repositories, log file and status events. The main fixture puts a test bundle in a temporary
 * directory, params() turns an XML configuration into start parameters, and the tests then drive
 * Init and Shutdown. Placeholders have to be registered before Init, while subscriptions can only
 * be made after it, because the streams do not exist until then. Status events carry 1 for a
 * completed start and 0 for a shut-down, so the recorded list shows both their number and their
 * order.
 */
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>

#include <arvolt/core/Arvolt.h>
#include <arvolt/core/BundleCommandExceptions.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/ServiceRepository.h>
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
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Logger.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/String.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using arvolt::HistoryStream;
using arvolt::LogType;
using arvolt::core::Arvolt;
using arvolt::core::ArvoltInitException;
using arvolt::core::ArvoltInitParams;
using arvolt::core::ArvoltShutdownException;
using arvolt::core::ArvoltState;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::SubscriptionArgs;
using arvolt::testsupport::readFile;
using arvolt::testsupport::TempDir;
using arvolt::utils::Version;

bool endsWith(std::string const& text, std::string const& end)
{
    // The size test comes first because the subtraction is unsigned: with a text shorter than the
    // ending it would wrap around to a huge offset and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string const clientId = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";
std::string const greeterName = "arvolt.test.greeter";

// Uses greeterName while being initialised, so it has to stay below it: namespace-scope objects in
// one file are initialised from top to bottom.
std::string const bundleSection = "<BundleRepository><Bundles><Bundle><Name>" + greeterName +
                                  "</Name><Version>auto</Version></Bundle></Bundles></BundleRepository>";
std::string const typeSection =
    "<StreamTypeRepository><Group><Groups><Group Name=\"Example\"><TypeCollections>"
    "<TypeCollection Name=\"Reading\"><Types><Type Version=\"1.0.0\"><Entries>"
    "<Entry Key=\"Celsius\" Type=\"Double\"/>"
    "</Entries></Type></Types></TypeCollection>"
    "</TypeCollections></Group></Groups></Group></StreamTypeRepository>";

// The group name is a placeholder, so the full stream names depend on the registered value: with
// "Lab" for {SITE}, a stream "Readings" is found as "Lab.Readings".
std::string streamSection(std::string const& streams)
{
    return "<StreamRepository><Group><Groups><Group Name=\"{SITE}\"><Streams>" + streams +
           "</Streams></Group></Groups></Group></StreamRepository>";
}

// Readings of a configured type, greetings of a type only the bundle brings.
std::string const goodStreams = "<Stream Name=\"Readings\" Type=\"Example.Reading\" MaxSize=\"4\"/>"
                                "<Stream Name=\"Greetings\" Type=\"Greeter.Greeting\" MaxSize=\"2\"/>";

std::string globalConfig(std::string const& streams)
{
    return "<GlobalConfig>" + bundleSection + typeSection + streamSection(streams) +
           "<ServiceRepository><Services/></ServiceRepository></GlobalConfig>";
}

// An agent in a temp directory with the test Greeter bundle where configured bundles are looked up.
class Agent : public ::testing::Test
{
protected:
    Agent()
    {
        // Directory and archive share the same base name, made of bundle name, underscore and
        // version. The configuration gives "auto" as the version, so the 2.7.1 appears only in
        // this path.
        std::string const archive =
            dir.path("bundles/" + greeterName + "_2.7.1/" + greeterName + "_2.7.1.bndl");
        arvolt::testsupport::copyFile(TESTBUNDLE_TYPEGREETER_271, archive);
        agent.StatusChanged() += Poco::delegate(this, &Agent::onStatus);
    }

    // The handler has to go before the members do. They are destroyed in reverse order, events
    // first and then the agent, so a notification from the agent's destructor would reach a vector
    // that is already gone. Removal works because an equal delegate, with the same object and
    // method, is found.
    ~Agent() override { agent.StatusChanged() -= Poco::delegate(this, &Agent::onStatus); }

    void onStatus(void const* sender, int& state)
    {
        EXPECT_EQ(sender, &agent);
        events.push_back(state);
    }

    ArvoltInitParams params(std::string const& config, LogType logType = LogType::File)
    {
        ArvoltInitParams p;
        p.clientName = "Test agent";
        p.clientId = clientId;
        p.ospInfo.BundleDirectory = {dir.path("bundles")};
        p.ospInfo.CodeCacheDirectory = dir.path("cache");
        // Each call with a configuration rewrites the same global.xml, so parameters made earlier
        // in a test then point at the new content. An empty text leaves the file name empty, which
        // means a start without any configuration file.
        p.globalConfigFile = config.empty() ? std::string() : dir.write("global.xml", config);
        // Level 8 is Poco's trace priority, the most detailed one, so no line is filtered out by
        // level before the tests search for it.
        p.logLevel = 8;
        p.logType = logType;
        // Flushing matters because log() reads the file afresh on each call, often while the agent
        // still has it open. The path is passed even when the log type does not select a file.
        p.logProperties = {{"path", logFile()}, {"flush", "true"}};
        return p;
    }

    std::string logFile() const { return dir.path("agent.log"); }
    std::string log() const { return readFile(logFile()); }

    // Where the first of the texts appears in the log; npos when it does not.
    std::size_t logged(std::string const& text) const { return log().find(text); }

    // Returns the text of the start-up failure, or an empty string when Init succeeds. Only
    // ArvoltInitException is caught, so a failure of another type escapes and fails the test.
    std::string initFailure(ArvoltInitParams const& p)
    {
        try {
            agent.Init(p);
        } catch (ArvoltInitException const& e) {
            return e.what();
        }
        return {};
    }

    // The call takes lengths next to the pointers, without the terminating zero: 6 for "{SITE}"
    // and 3 for "Lab".
    void addSite() { agent.addPlaceholderValuePair("{SITE}", 6, "Lab", 3); }

    // Declared before the agent and so destroyed after it: the agent can still use its log file
    // and code cache while it is being torn down.
    TempDir dir;
    Arvolt agent;
    std::vector<int> events;
};

TEST_F(Agent, InitShutdownInitFiresOneZeroOneWithNewObjectsEachTime)
{
    EXPECT_EQ(agent.GetState(), ArvoltState::NotRunning);
    EXPECT_EQ(agent.GetLogger(), &Poco::Logger::root());
    EXPECT_EQ(agent.GetStreamRepo(), nullptr);
    EXPECT_EQ(agent.clientInfoStream(), nullptr);
    // Registered once for both starts in this test: the pair survives Shutdown, or the second
    // start would not find "Lab.Greetings".
    addSite();

    agent.Init(params(globalConfig(goodStreams)));
    EXPECT_EQ(agent.GetState(), ArvoltState::Running);
    EXPECT_EQ(agent.GetLogger()->name(), "Arvolt_" + clientId);
    ASSERT_NE(agent.GetStreamRepo(), nullptr);
    EXPECT_NE(agent.GetStreamRepo()->getPtr("Lab.Readings"), nullptr) << "placeholder applied";
    EXPECT_EQ(agent.GetStreamRepo()->get("Lab.Greetings").streamType()->GetFullName(), "Greeter.Greeting")
        << "the stream section sees the types of the bundles the bundle section started";
    EXPECT_EQ(agent.GetBundleRepo()->get(greeterName)->state(), Poco::OSP::Bundle::ACTIVE);
    EXPECT_EQ(agent.GetServiceFactory()->streamTypeRepository, agent.GetStreamTypeRepo());
    EXPECT_NE(logged("Initializing Veltrio 2.7.1.77009f538  "), std::string::npos) << log();
    EXPECT_NE(logged("Initializing Veltrio done."), std::string::npos);

    // A second start while running changes nothing.
    auto* const firstRepo = agent.GetStreamRepo();
    // The unchanged repository pointer shows that nothing was rebuilt, and the event list still
    // holding a single 1 shows that no second notification was sent.
    agent.Init(params(globalConfig(goodStreams)));
    EXPECT_EQ(agent.GetStreamRepo(), firstRepo);
    EXPECT_EQ(events, std::vector<int>{1});

    agent.Shutdown();
    EXPECT_EQ(agent.GetState(), ArvoltState::NotRunning);
    EXPECT_EQ(agent.GetLogger(), &Poco::Logger::root());
    EXPECT_EQ(agent.GetStreamRepo(), nullptr);
    EXPECT_EQ(agent.GetStreamTypeRepo(), nullptr);
    EXPECT_EQ(agent.GetBundleRepo(), nullptr);
    EXPECT_EQ(agent.GetServiceRepo(), nullptr);
    EXPECT_EQ(agent.GetServiceFactory(), nullptr);
    // has() only looks a name up and gives null when it is absent; get() would create the logger
    // and make this check meaningless.
    EXPECT_TRUE(Poco::Logger::has("Arvolt_" + clientId).isNull());
    // Shutting down an agent that is not running is allowed and sends no event, so the list stays
    // at 1, 0.
    agent.Shutdown();
    EXPECT_EQ(events, (std::vector<int>{1, 0}));

    agent.Init(params(globalConfig(goodStreams)));
    EXPECT_EQ(agent.GetState(), ArvoltState::Running);
    EXPECT_NE(agent.GetStreamRepo()->getPtr("Lab.Greetings"), nullptr) << "the bundle started again";
    EXPECT_EQ(events, (std::vector<int>{1, 0, 1}));
}

TEST_F(Agent, ShutdownStopsBundlesBeforeReleasingWhatTheyWriteInto)
{
    agent.Init(params(globalConfig(goodStreams)));
    agent.Shutdown();
    // All three texts are searched in the same file, so their offsets give the order in which they
    // were written: begin < stopped < done.
    std::size_t const begin = logged("Shutting down Veltrio...");
    std::size_t const stopped = logged("Greeter bundle stopped");
    std::size_t const done = logged("Shutting down Veltrio done.");
    ASSERT_NE(begin, std::string::npos) << log();
    ASSERT_NE(stopped, std::string::npos) << log();
    ASSERT_NE(done, std::string::npos) << log();
    EXPECT_LT(begin, stopped);
    EXPECT_LT(stopped, done);
}

// Two agents of one client id share one Poco logger, and the first shut-down takes it out of the
// registry; the other keeps logging through it until its own shut-down, in either order.
TEST_F(Agent, TwoAgentsOfOneClientIdShutDownInEitherOrder)
{
    // The fixture's agent is started again in the second pass, while the other one is new each
    // time. The first pass stops the fixture's agent first, the second pass the other one.
    for (bool const firstStopsFirst : {true, false}) {
        TempDir otherDir;
        Arvolt other;
        ArvoltInitParams p = params("");
        // Only the bundle and cache directories are separated. Client id and log settings stay
        // equal, which is what makes both agents end up with one logger.
        p.ospInfo.BundleDirectory = {otherDir.path("bundles")};
        p.ospInfo.CodeCacheDirectory = otherDir.path("cache");
        agent.Init(params(""));
        other.Init(p);
        ASSERT_EQ(agent.GetLogger(), other.GetLogger()) << "the shared logger is the case in question";

        Arvolt& first = firstStopsFirst ? agent : other;
        Arvolt& second = firstStopsFirst ? other : agent;
        first.Shutdown();
        // The name is gone from the registry, yet the logger object must live on for the second
        // agent, which logs through it next and then has its own shut-down find the entry already
        // removed.
        EXPECT_TRUE(Poco::Logger::has("Arvolt_" + clientId).isNull());
        second.GetLogger()->information("still logging");
        second.Shutdown();
        EXPECT_EQ(second.GetLogger(), &Poco::Logger::root());
        EXPECT_NE(logged("still logging"), std::string::npos) << log();
    }
}

TEST_F(Agent, BadClientIdFailsWithStateZeroAndNothingBuilt)
{
    ArvoltInitParams p = params(globalConfig(goodStreams));
    p.clientId = "not-a-uuid";
    // The text is Poco's SyntaxException in its displayed form, exception name, colon and message,
    // carried over into the agent's own exception type.
    EXPECT_EQ(initFailure(p), "Syntax error: not-a-uuid");
    EXPECT_EQ(agent.GetState(), ArvoltState::NotRunning);
    EXPECT_EQ(agent.GetLogger(), &Poco::Logger::root());
    EXPECT_EQ(agent.GetStreamRepo(), nullptr);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(Poco::File(logFile()).exists()) << "it failed before the logger was set up";
}

TEST_F(Agent, FailedStartUpUndoesWhatItBuiltAndTheNextStartWorks)
{
    addSite();
    // The bad stream stands last, after one whose type comes from the bundle. The failure
    // therefore arrives late, when logger, repositories and bundle are already up and there is
    // something to undo.
    std::string const failure =
        initFailure(params(globalConfig(goodStreams + "<Stream Name=\"Bad\" Type=\"No.Such.Type\"/>")));
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(agent.GetState(), ArvoltState::NotRunning);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(agent.GetStreamRepo(), nullptr);
    EXPECT_EQ(agent.GetBundleRepo(), nullptr);
    EXPECT_EQ(agent.GetServiceFactory(), nullptr);
    EXPECT_EQ(agent.GetLogger(), &Poco::Logger::root());
    EXPECT_TRUE(Poco::Logger::has("Arvolt_" + clientId).isNull());
    EXPECT_NE(logged("Greeter bundle stopped"), std::string::npos) << "the started bundle was stopped\n"
                                                                   << log();

    // This params() call overwrites the bad configuration. The placeholder is not registered
    // again, since a failed start keeps it.
    agent.Init(params(globalConfig(goodStreams)));
    EXPECT_EQ(agent.GetState(), ArvoltState::Running);
    EXPECT_EQ(events, std::vector<int>{1});
}

TEST_F(Agent, AConfiguredBundleThatFailsToLoadIsLoggedAndStartUpContinues)
{
    // Removes, with its contents, the directory the fixture's constructor filled, so the
    // configured bundle cannot be found.
    Poco::File(dir.path("bundles/" + greeterName + "_2.7.1")).remove(true);
    // The Greetings stream is left out because its type would come from the absent bundle, and an
    // unknown stream type does fail the start. There is no service section either, so that one is
    // optional.
    std::string const config = "<GlobalConfig>" + bundleSection + typeSection +
                               streamSection("<Stream Name=\"Readings\" Type=\"Example.Reading\"/>") +
                               "</GlobalConfig>";
    addSite();
    agent.Init(params(config));
    EXPECT_EQ(agent.GetState(), ArvoltState::Running);
    EXPECT_NE(logged("Could not add bundle from path '"), std::string::npos) << log();
    EXPECT_NE(agent.GetStreamRepo()->getPtr("Lab.Readings"), nullptr);
}

TEST_F(Agent, BuiltInTypesAndStreams)
{
    ArvoltInitParams p = params("", LogType::File | LogType::Remote);
    // Given in upper case on purpose: the stream names and the ClientId sample below are looked up
    // in lower case, so the agent has to normalise the id before using it.
    p.clientId = Poco::toUpper(clientId);
    agent.Init(p);
    auto& types = *agent.GetStreamTypeRepo();
    auto& streams = *agent.GetStreamRepo();

    struct TypeRow
    {
        std::string name;
        Version version;
        std::vector<std::string> entries;
    };
    TypeRow const rows[] = {
        {"BaseClientInfo", Version(1, 0, 0), {"ClientId"}},
        {"ClientInfo", Version(1, 0, 0), {"ClientName", "Vendor", "FileVersion", "ProductVersion"}},
        {"GlobalConfig", Version(1, 0, 0), {"Content"}},
        {"RemoteLogger", Version(1, 0, 0), {"TimeStamp", "LogLevel", "LogMessage"}},
        {"ServiceStatus", Version(1, 0, 0), {"Active"}},
        {"ServiceStatus", Version(2, 0, 0), {"Active", "ErrNo", "ErrDescription"}},
        {"BundleDeployment", Version(1, 0, 0), {"Id", "Command", "Version", "Name", "Payload"}},
        {"BundleDeploymentReport", Version(1, 0, 0), {"RequestID", "RetCode", "RetDescription"}},
    };
    for (auto const& row : rows) {
        // Comparing whole vectors checks the order of the entries as well as their names.
        // ServiceStatus has a row per version, so both must be registered side by side.
        EXPECT_EQ(types.Get(row.name).Get(row.version)->GetEntryNames(), row.entries) << row.name;
    }

    HistoryStream* clientInfo = agent.clientInfoStream();
    ASSERT_NE(clientInfo, nullptr);
    EXPECT_EQ(clientInfo, streams.getPtr("BaseClientInfo"));
    Sample const id = clientInfo->getLatest();
    EXPECT_EQ(id.GetString(id.EntryId("ClientId")), clientId) << "canonical lower-case form";

    for (std::string const name :
         {"RemoteLogger", "BundleDeployment", "BundleDeploymentReport", "ClientInfo", "GlobalConfig"}) {
        auto* stream = streams.getPtr<HistoryStream>(clientId + "." + name);
        ASSERT_NE(stream, nullptr) << name;
        // With room for one sample, these streams hold just the latest value, and a new sample
        // displaces the one before.
        EXPECT_EQ(stream->maxSize(), 1u) << name;
        EXPECT_EQ(stream->streamType(), types.Get(name).Get(Version::Latest())) << name;
    }
    Sample const info = streams.get<HistoryStream>(clientId + ".ClientInfo").getLatest();
    EXPECT_EQ(info.GetString(info.EntryId("ClientName")), "Test agent");
    EXPECT_EQ(info.GetString(info.EntryId("Vendor")), ARVOLT_VENDOR);
    EXPECT_EQ(info.GetString(info.EntryId("FileVersion")), "2.7.1.77009f538");
    EXPECT_EQ(info.GetString(info.EntryId("ProductVersion")), "2.7.1.77009f538");
    // No configuration file was named, so there is no content to publish; the stream itself exists
    // nevertheless.
    EXPECT_TRUE(streams.get<HistoryStream>(clientId + ".GlobalConfig").empty());
    EXPECT_TRUE(streams.get<HistoryStream>(clientId + ".BundleDeployment").empty());
    // ServiceStatus is registered as a type only; the start-up creates no stream of that name.
    EXPECT_EQ(streams.getPtr("ServiceStatus"), nullptr);
}

TEST_F(Agent, WithoutRemoteThereIsNoRemoteLogger)
{
    agent.Init(params("", LogType::Null));
    // Without the Remote bit both the type and its stream are left out. The deployment stream does
    // not depend on the log type and is still created.
    EXPECT_EQ(agent.GetStreamTypeRepo()->GetPtr("RemoteLogger"), nullptr);
    EXPECT_EQ(agent.GetStreamRepo()->getPtr(clientId + ".RemoteLogger"), nullptr);
    EXPECT_NE(agent.GetStreamRepo()->getPtr(clientId + ".BundleDeployment"), nullptr);
    agent.GetLogger()->fatal("nowhere");
    EXPECT_FALSE(Poco::File(logFile()).exists()) << "Null writes no file";
}

class RemoteLogger : public Agent
{
protected:
    // The subscriber below must not outlive its vectors: shut-down still logs into the stream.
    ~RemoteLogger() override { agent.Shutdown(); }

    void onLine(void const*, SubscriptionArgs& args)
    {
        lines.push_back(args.sample.GetString(args.sample.EntryId("LogMessage")));
        levels.push_back(args.sample.GetString(args.sample.EntryId("LogLevel")));
        stamps.push_back(args.sample.GetString(args.sample.EntryId("TimeStamp")));
        // Runs after the line is stored and may itself log, which is how a test re-enters the
        // logger from inside a notification.
        if (whenLogged) {
            whenLogged();
        }
    }

    void subscribe()
    {
        // Needs a running agent with the Remote bit set, since the stream is looked up in its
        // repository. The subscription belongs to that stream, and a later start builds new ones.
        agent.GetStreamRepo()
            ->get(clientId + ".RemoteLogger")
            .subscribe(arvolt::core::streamcore::StreamSubscription(
                arvolt::core::streamcore::Always(), Poco::delegate(this, &RemoteLogger::onLine)));
    }

    std::vector<std::string> lines;
    std::vector<std::string> levels;
    std::vector<std::string> stamps;
    std::function<void()> whenLogged;
};

TEST_F(RemoteLogger, AWarningReachesTheStreamAndTheFile)
{
    agent.Init(params("", LogType::File | LogType::Remote));
    subscribe();
    agent.GetLogger()->warning("battery low");
    // The remote channel sits behind the formatting channel like the others, so it receives the line.
    ASSERT_EQ(lines.size(), 1u);
    // Only the ending is compared, because the line arrives already formatted, with date and time
    // in front. The level and the time stamp come as separate entries too.
    EXPECT_TRUE(endsWith(lines[0], " [Warning]: battery low")) << lines[0];
    EXPECT_EQ(levels[0], "4");
    EXPECT_EQ(stamps[0].back(), 'Z');
    EXPECT_NE(logged("[Warning]: battery low"), std::string::npos);
}

TEST_F(RemoteLogger, ASubscriberThatLogsDoesNotDeadlock)
{
    agent.Init(params("", LogType::File | LogType::Remote));
    subscribe();
    whenLogged = [this] { agent.GetLogger()->error("logged by a subscriber"); };
    agent.GetLogger()->warning("first");
    // The outer notification is still in progress when the nested error is logged, so the remote
    // channel drops that line while the file channel writes it.
    ASSERT_EQ(lines.size(), 1u) << "the nested line is not pushed";
    EXPECT_TRUE(endsWith(lines[0], "]: first")) << lines[0];
    EXPECT_NE(logged("logged by a subscriber"), std::string::npos) << "but the other channels have it";
}

TEST_F(RemoteLogger, ShutdownDetachesTheChannelBeforeTheStreamsGo)
{
    agent.Init(params("", LogType::File | LogType::Remote));
    subscribe();
    agent.Shutdown();
    // Counts by ending instead of checking the size of the list, as other lines may arrive during
    // the shut-down. The opening line must come through once and the closing one not at all, which
    // places the detaching between the two.
    auto count = [this](std::string const& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&text](std::string const& line) { return endsWith(line, text); });
    };
    EXPECT_EQ(count("]: Shutting down Veltrio..."), 1);
    EXPECT_EQ(count("]: Shutting down Veltrio done."), 0);
}

TEST_F(Agent, Placeholders)
{
    auto message = [this](std::string const& key, std::string const& value) {
        try {
            // Passing data and size separately lets an empty string reach the call as a non-null
            // pointer with length 0. The expected texts below show that this is refused with the
            // same message as a null pointer.
            agent.addPlaceholderValuePair(key.data(), static_cast<unsigned>(key.size()), value.data(),
                                          static_cast<unsigned>(value.size()));
        } catch (Poco::InvalidArgumentException const& e) {
            return e.message();
        }
        return std::string();
    };
    EXPECT_EQ(message("{A}", "1"), "");
    EXPECT_EQ(message("{A}", "1"), "");
    // Repeating a pair is accepted, but a different value for a known key is refused and the first
    // one, 1, is kept and named in the message.
    EXPECT_EQ(message("{A}", "2"), "Invalid placeholder : Key: {A}already added with a different Value: 1");
    EXPECT_EQ(message("A}", "1"), "Invalid placeholder: placeholder should startwith '{' and end with '}'");
    EXPECT_EQ(message("{A", "1"), "Invalid placeholder: placeholder should startwith '{' and end with '}'");
    EXPECT_EQ(message("", "1"), "Invalid placeholder : key pointer is null");
    EXPECT_EQ(message("{B}", ""), "Invalid placeholder : value pointer is null");
    EXPECT_THROW(agent.addPlaceholderValuePair(nullptr, 3, "v", 1), Poco::InvalidArgumentException);

    addSite();
    agent.Init(params(globalConfig(goodStreams)));
    // A placeholder that the configuration does not use is only reported in the log and does not
    // stop the start. {SITE} is used, so no such line may appear for it.
    EXPECT_NE(logged("Veltrio: No placeholder '{A}' present in config xml"), std::string::npos) << log();
    EXPECT_EQ(logged("No placeholder '{SITE}'"), std::string::npos);
}

TEST_F(Agent, ConfigurationFileCases)
{
    // No file named: only the built-ins, and running.
    agent.Init(params(""));
    EXPECT_EQ(agent.GetState(), ArvoltState::Running);
    agent.Shutdown();

    ArvoltInitParams empty = params("");
    empty.globalConfigFile = dir.write("empty.xml", "");
    // A named file without content is an error, unlike an empty file name, with which the agent
    // starts on its built-in types and streams.
    EXPECT_EQ(initFailure(empty), "Config file empty: " + empty.globalConfigFile);

    ArvoltInitParams missing = params("");
    missing.globalConfigFile = dir.path("missing.xml");
    EXPECT_EQ(initFailure(missing), "File not found: " + missing.globalConfigFile);

    setenv("ARVOLT_AGENT_TEST_DIR", dir.path().c_str(), 1);
    ArvoltInitParams expanded = params("");
    // Written by hand because params("") creates no file. The name given to the agent keeps the
    // variable unexpanded, so Init has to resolve it.
    dir.write("global.xml", globalConfig(goodStreams));
    expanded.globalConfigFile = "$ARVOLT_AGENT_TEST_DIR/global.xml";
    addSite();
    agent.Init(expanded);
    EXPECT_NE(agent.GetStreamRepo()->getPtr("Lab.Readings"), nullptr);
    // The two failed starts left no trace here: 1, 0 come from the first run and the last 1 from
    // the start with the expanded path.
    EXPECT_EQ(events, (std::vector<int>{1, 0, 1}));
}

TEST_F(Agent, InvalidLogSettingsFailTheStart)
{
    // The text is the one initAgentLogger throws as a std::runtime_error; Init passes it on
    // unchanged inside its own exception type.
    EXPECT_EQ(initFailure(params("", LogType{})), "Invalid logger settings. Can't initialize.");
    EXPECT_EQ(agent.GetState(), ArvoltState::NotRunning);
    EXPECT_EQ(agent.GetLogger(), &Poco::Logger::root());
}

TEST_F(Agent, InitFromAnIniFile)
{
    std::string const ini =
        dir.write("bootstrap.ini",
                  "[Veltrio]\nClientId=" + clientId + "\nBundleDirectory=" + dir.path("bundles") +
                      "\nCodeCacheDirectory=" + dir.path("cache") + "\nLogType=File\nLogFile=" + logFile() +
                      "\nGlobalConfigFile=" + dir.write("global.xml", globalConfig(goodStreams)) + "\n");
    addSite();
    // This overload takes the path of the ini file and its length, not the content of the file.
    agent.Init(ini.data(), static_cast<unsigned>(ini.size()));
    EXPECT_EQ(agent.GetState(), ArvoltState::Running);
    EXPECT_NE(agent.GetStreamRepo()->getPtr("Lab.Greetings"), nullptr);

    auto message = [this](char const* path, unsigned size) {
        try {
            agent.Init(path, size);
        } catch (ArvoltInitException const& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // The agent is already running, and a repeated start with good arguments would return quietly.
    // These errors therefore show that the arguments are checked before the state.
    EXPECT_EQ(message(nullptr, 4), "Arvolt::Init: iniPath pointer must not be null!");
    EXPECT_EQ(message("x", 0), "Arvolt::Init: iniPathSize must not be 0!");
}

TEST_F(Agent, InitFromOneXmlTextReplacesPlaceholdersOnlyInTheConfiguration)
{
    // One document holds both the start parameters, in Bootstrap, and the configuration. {SITE}
    // appears in each of them, so a single start shows where replacement applies: the stream
    // becomes "Lab.Readings" while the client name stays "{SITE}".
    std::string const xml = "<GlobalConfig><Bootstrap><ClientName>{SITE}</ClientName><ClientId>" + clientId +
                            "</ClientId><BundleDirectory>" + dir.path("bundles") +
                            "</BundleDirectory><CodeCacheDirectory>" + dir.path("cache") +
                            "</CodeCacheDirectory><LogType>File</LogType><LogFile>" + logFile() +
                            "</LogFile></Bootstrap>" + bundleSection + typeSection +
                            streamSection(goodStreams) + "</GlobalConfig>";
    addSite();
    agent.init(xml.data(), static_cast<unsigned>(xml.size()));
    EXPECT_EQ(agent.GetState(), ArvoltState::Running);
    EXPECT_NE(agent.GetStreamRepo()->getPtr("Lab.Readings"), nullptr);
    Sample const info = agent.GetStreamRepo()->get<HistoryStream>(clientId + ".ClientInfo").getLatest();
    EXPECT_EQ(info.GetString(info.EntryId("ClientName")), "{SITE}");
}

TEST_F(Agent, AFailingStatusHandlerStillLeavesTheStateAtZero)
{
    agent.Init(params(globalConfig(goodStreams)));
    auto throwOnStop = [](void const*, int& state) {
        // The start's event, 1, would pass unharmed; only the shut-down's event, 0, triggers the
        // failure.
        if (state == 0) {
            throw std::runtime_error("handler failed");
        }
    };
    // The plus sign converts the lambda to a plain function pointer, which is what delegate() can
    // deduce its types from. The same conversion is used for the removal, so both delegates
    // compare equal.
    agent.StatusChanged() += Poco::delegate(+throwOnStop);
    try {
        agent.Shutdown();
        FAIL() << "no exception";
    } catch (ArvoltShutdownException const& e) {
        // Any standard exception from a handler comes out as ArvoltShutdownException with its text
        // preserved, and the checks below show that the tear-down is completed regardless.
        EXPECT_STREQ(e.what(), "handler failed");
    }
    agent.StatusChanged() -= Poco::delegate(+throwOnStop);
    EXPECT_EQ(agent.GetState(), ArvoltState::NotRunning);
    EXPECT_EQ(agent.GetStreamRepo(), nullptr);
}

struct EventRecorder
{
    std::vector<int> events;
    void on(void const*, int& state) { events.push_back(state); }
};

TEST(AgentLifetime, DestroyingARunningAgentShutsItDownWithoutThePublicEvent)
{
    TempDir dir;
    EventRecorder recorder;
    {
        // The inner block ends the agent's life while it is running. The recorder is declared
        // outside, so it is still there when the agent is destroyed and for the checks afterwards.
        Arvolt agent;
        agent.StatusChanged() += Poco::delegate(&recorder, &EventRecorder::on);
        ArvoltInitParams p;
        p.clientId = clientId;
        p.ospInfo.BundleDirectory = {dir.path("bundles")};
        p.ospInfo.CodeCacheDirectory = dir.path("cache");
        p.logType = LogType::Null;
        agent.Init(p);
        EXPECT_EQ(recorder.events, std::vector<int>{1});
    }
    // Still a single 1: the destructor sends no 0. The missing registry entry is then the evidence
    // that it did shut the agent down.
    EXPECT_EQ(recorder.events, std::vector<int>{1});
    EXPECT_TRUE(Poco::Logger::has("Arvolt_" + clientId).isNull());
}

TEST_F(Agent, BundleCommandsReachTheAgentsOwnDeploymentStream)
{
    agent.Init(params(""));
    auto& deployment = agent.GetStreamRepo()->get<arvolt::HistoryStream>(clientId + ".BundleDeployment");
    // The length is given because the text contains a zero byte: without it the string would end
    // after "PK", and the payload comparison could not show that binary content arrives whole.
    std::string const bundle = dir.write("b.bndl", std::string("PK\0\x01", 4));

    // The upper-case target still reaches the stream named with the lower-case id, so targets are
    // normalised like the agent's own id.
    std::string const id = agent.InstallRemoteBundle(bundle, Poco::toUpper(clientId));
    ASSERT_EQ(deployment.size(), 1u);
    Sample const sent = deployment.getLatest();
    EXPECT_EQ(sent.GetString(sent.EntryId("Id")), id);
    EXPECT_EQ(sent.GetString(sent.EntryId("Payload")), std::string("PK\0\x01", 4));
    std::string const second = agent.UninstallRemoteBundle("B", "1.0.0", clientId);
    EXPECT_NE(second, id);
    Sample const uninstall = deployment.getLatest(); // the stream keeps one sample
    EXPECT_EQ(uninstall.GetString(uninstall.EntryId("Id")), second);
    // An uninstall travels through the same stream as an install and is told apart by its Command
    // value, 2.
    EXPECT_EQ(uninstall.GetUInt32(uninstall.EntryId("Command"), 0), 2u);

    // The target is parsed first, so a malformed one is reported even with a missing file.
    EXPECT_THROW(agent.InstallRemoteBundle(dir.path("missing.bndl"), "no-uuid"),
                 arvolt::core::UuidNotFoundException);
    EXPECT_THROW(agent.InstallRemoteBundle(dir.path("missing.bndl"), clientId),
                 arvolt::core::BundleFileNotFoundException);
    // A missing workflow service is not an exception here: the call returns false and leaves the
    // reason in the log.
    EXPECT_FALSE(agent.validateWorkflow("w.xml"));
    EXPECT_NE(logged("Could not validate workflow 'w.xml'. Reason: Workflow Service not found."),
              std::string::npos);

    agent.Shutdown();
    // The id is well formed this time; it is refused because the shut-down released the streams.
    // The same exception type thus covers a malformed target and one that has no deployment
    // stream.
    EXPECT_THROW(agent.UninstallRemoteBundle("B", "1.0.0", clientId), arvolt::core::UuidNotFoundException);
    EXPECT_FALSE(agent.validateWorkflow("w.xml"));
}

} // namespace
