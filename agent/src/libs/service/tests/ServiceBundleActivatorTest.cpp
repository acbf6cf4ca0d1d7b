/*
 * Runs the sample service's bundle activator against real agents and checks three traces of it:
 * the creators in the service factory, the types in the stream type repository and the messages in
 * the log. Most tests start an agent in a home of its own, install one or two sample bundles,
 * start and stop them and compare these traces after each step. Others drive an activator object
 * directly with a bundle's context to reach the failing paths. The manifest and the factory are
 * also tested without an agent.
 */
#include "sample/SampleService.h"

#include <arvolt/testsupport/AgentHome.h>
#include <arvolt/testsupport/LogCapture.h>

#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/Creator.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceBundleActivator.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/TypeAlreadyExistsException.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeCollectionGroup.h>
#include <arvolt/streamcore/StreamTypeRepository.h>

#include <Poco/ClassLoader.h>
#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Manifest.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/OSP/BundleActivator.h>
#include <Poco/SharedLibrary.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::ServiceFactory;
using arvolt::TypeAlreadyExistsException;
using arvolt::TypeInfo;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::sample::SampleService;
using arvolt::sample::SampleServiceStreamTypeManager;
using arvolt::testsupport::AgentHome;
using arvolt::testsupport::countOf;
using arvolt::utils::Version;

namespace {

Poco::OSP::Bundle::Ptr install(arvolt::BundleRepository& bundles, std::string const& archive)
{
    // Installing leaves the start to the test, which can then choose the order or borrow the
    // context of an unstarted bundle.
    Poco::FileInputStream in(archive);
    return bundles.installBundle(in);
}

std::string const activatorName = "arvolt::SampleServiceBundleActivator";

std::string bundleElement(std::string const& name, std::string const& version)
{
    return "<Bundle><Name>" + name + "</Name><Version>" + version + "</Version></Bundle>";
}

// Gives the versions in the order the factory holds them, so comparisons also check the sorting. A
// type without creators gives an empty list.
std::vector<std::string> sampleVersions(ServiceFactory const& factory)
{
    std::vector<std::string> versions;
    auto const found = factory.creators.find("SampleService");
    if (found != factory.creators.end()) {
        for (Version const& version : found->second->versions) {
            versions.push_back(version.toString());
        }
    }
    return versions;
}

std::string threadText()
{
    std::ostringstream text;
    // A thread id has no conversion to text but its stream operator.
    text << std::this_thread::get_id();
    return text.str();
}

// Positions of the texts in the log, in the order given; npos for a missing one.
bool inOrder(std::string const& log, std::vector<std::string> const& texts)
{
    // The search for a text begins at the position where the previous one matched; the first text
    // not found from there on ends it with false.
    std::size_t at = 0;
    for (auto const& text : texts) {
        at = log.find(text, at);
        if (at == std::string::npos) {
            return false;
        }
    }
    return true;
}

// Adds its types and then fails, like a manager that meets a broken repository.
class FailingManager : public arvolt::StreamTypeManager
{
public:
    void add(arvolt::core::streamcore::StreamTypeCollectionGroup& group) const override
    {
        SampleServiceStreamTypeManager().add(group);
        throw std::runtime_error("types refused");
    }
    void remove(arvolt::core::streamcore::StreamTypeCollectionGroup& group) const override
    {
        // Removal works normally, so stopping can clear away what the failed start left behind.
        SampleServiceStreamTypeManager().remove(group);
    }
};

// A class-library base other than the activator's.
class Plugin
{
public:
    virtual ~Plugin() = default;
};

} // namespace

TEST(ServiceBundle, RegistersItsTypeRunsAConfiguredInstanceAndUnregistersOnStop)
{
    AgentHome home;
    // The archive must be in the lookup folder before the start, since the configuration read
    // there names this bundle.
    home.provide(SAMPLE_BUNDLE_271, "arvolt.sample", "2.7.1");
    auto agent = home.start(bundleElement("arvolt.sample", "2.7.1"),
                            "<Service Name=\"sample\" Type=\"SampleService\" Suffix=\"!\"/>");
    ServiceFactory& factory = *agent->GetServiceFactory();
    auto& types = *agent->GetStreamTypeRepo();
    EXPECT_EQ(sampleVersions(factory), std::vector<std::string>{"2.7.1"});
    ASSERT_NE(types.GetGroupPtr("SampleService"), nullptr);
    StreamType* message = types.Get("SampleService.Message").Get(Version(1, 0, 0));

    {
        // The inner scope ends the streams, the samples and the locked service before the bundle
        // stops, because stopping removes the type group they are built on.
        HistoryStream input(message, 1);
        HistoryStream output(message, 1);
        Sample in(message);
        in.Set(in.EntryId("Text"), std::string("abc"));
        input.pushNew(in, CallerId());
        // The lock keeps the service alive throughout the call.
        auto service = agent->GetServiceRepo()->service("sample").lock();
        ASSERT_TRUE(service);
        service->method("Echo").execute().withInputParam(input).withOutputParam(output).synchronously();
        Sample const out = output.getLatest();
        // "abc" reversed is "cba", followed by the "!" configured as Suffix.
        EXPECT_EQ(out.GetString(out.EntryId("Text")), "cba!");
        // A synchronous call must run the member on the calling thread, so both texts name the
        // same one.
        EXPECT_EQ(out.GetString(out.EntryId("Thread")), threadText());
    }

    agent->GetBundleRepo()->get("arvolt.sample")->stop();
    // The type's entry must go entirely with its last version, not stay behind with an empty list.
    EXPECT_EQ(factory.creators.count("SampleService"), 0u);
    EXPECT_EQ(types.GetGroupPtr("SampleService"), nullptr);

    std::string const log = home.logText();
    // The count catches a message logged twice, which the order check below would let through.
    EXPECT_EQ(countOf(log, "Added type 'SampleService' in version 2.7.1."), 1u);
    EXPECT_TRUE(inOrder(log, {"Added type 'SampleService' in version 2.7.1.",
                              "Bundle 'arvolt.sample' in version 2.7.1 started.",
                              "Removed type 'SampleService' in version '2.7.1'.",
                              "Bundle 'arvolt.sample' in version 2.7.1 stopped."}))
        << log;
    agent->Shutdown();
}

// Both start orders must lead to the same sorted creators, while the log has to show which bundle
// came first.
TEST(ServiceBundle, TwoVersionsOfOneTypeKeepTheirCreatorsInVersionOrder)
{
    for (bool const newerFirst : {false, true}) {
        SCOPED_TRACE(newerFirst ? "2.7.2 first" : "2.7.1 first");
        // A new home for each round, so the counts below do not include messages of the round
        // before.
        AgentHome home;
        // No bundle or service is configured; the test installs and starts both itself to control
        // the order.
        auto agent = home.start("", "");
        ServiceFactory& factory = *agent->GetServiceFactory();
        auto& types = *agent->GetStreamTypeRepo();
        auto older = install(*agent->GetBundleRepo(), SAMPLE_BUNDLE_271);
        auto newer = install(*agent->GetBundleRepo(), SAMPLE_BUNDLE_272);
        (newerFirst ? newer : older)->start();
        (newerFirst ? older : newer)->start();
        EXPECT_EQ(sampleVersions(factory), (std::vector<std::string>{"2.7.1", "2.7.2"}));
        // Both bundles declare the message type in the same version, so the second start must not
        // add another.
        EXPECT_EQ(types.Get("SampleService.Message").versions.size(), 1u);

        // The second start finds the message type and only warns.
        std::string const first = newerFirst ? "2.7.2" : "2.7.1";
        std::string const second = newerFirst ? "2.7.1" : "2.7.2";
        std::string log = home.logText();
        EXPECT_EQ(countOf(log, "Added type 'SampleService' in version " + first + "."), 1u);
        // Counted over both bundles: the second start gives the warning below in place of this
        // message.
        EXPECT_EQ(countOf(log, "Added type"), 1u);
        EXPECT_EQ(
            countOf(log, "Service type 'SampleService' could not be registered. Reason: Service type of "
                         "version '" +
                             second + "' already exists."),
            1u);
        // Both bundles report their start, the one that met the existing type included.
        EXPECT_EQ(countOf(log, "Bundle 'arvolt.sample' in version 2.7.1 started."), 1u);
        EXPECT_EQ(countOf(log, "Bundle 'arvolt.sample.next' in version 2.7.2 started."), 1u);

        // Stopping one keeps the other's creator; its manager still takes the shared types away.
        older->stop();
        EXPECT_EQ(sampleVersions(factory), std::vector<std::string>{"2.7.2"});
        EXPECT_EQ(types.GetGroupPtr("SampleService"), nullptr);
        // This stop finds the type group already gone and must still remove its own creator.
        newer->stop();
        EXPECT_EQ(factory.creators.count("SampleService"), 0u);
        // Read again, since the earlier text was taken before the two stops.
        log = home.logText();
        EXPECT_TRUE(inOrder(log, {"Removed type 'SampleService' in version '2.7.1'.",
                                  "Bundle 'arvolt.sample' in version 2.7.1 stopped.",
                                  "Removed type 'SampleService' in version '2.7.2'.",
                                  "Bundle 'arvolt.sample.next' in version 2.7.2 stopped."}))
            << log;
        agent->Shutdown();
    }
}

TEST(ServiceBundle, BelowInformationOnlyTheExistingTypeWarningIsLogged)
{
    AgentHome home;
    // Poco's priorities fall in urgency as their numbers rise, so this level lets warnings and
    // errors through and drops information messages.
    auto agent = home.start("", "", Poco::Message::PRIO_WARNING);
    auto older = install(*agent->GetBundleRepo(), SAMPLE_BUNDLE_271);
    auto newer = install(*agent->GetBundleRepo(), SAMPLE_BUNDLE_272);
    older->start();
    newer->start();
    older->stop();
    newer->stop();
    // Shut down before the log is read, so the counts cover the agent's whole run.
    agent->Shutdown();

    std::string const log = home.logText();
    EXPECT_EQ(countOf(log, "could not be registered"), 1u) << log;
    // Fragments of the four information messages that the other tests expect at the default level.
    for (char const* text : {"Added type", "started.", "Removed type", "stopped."}) {
        EXPECT_EQ(countOf(log, text), 0u) << text << "\n" << log;
    }
}

TEST(ServiceBundle, ManifestExportsOneActivatorAndAnswersOnlyForActivators)
{
    Poco::ClassLoader<Poco::OSP::BundleActivator> loader;
    loader.loadLibrary(SAMPLE_LIBRARY);
    auto const& manifest = loader.manifestFor(SAMPLE_LIBRARY);
    EXPECT_EQ(manifest.size(), 1u);
    EXPECT_NE(manifest.find(activatorName), manifest.end());
    // Two creations must give two objects, as the loader would hand out one shared instance for a
    // class exported as a singleton.
    std::unique_ptr<Poco::OSP::BundleActivator> one(loader.create(activatorName));
    std::unique_ptr<Poco::OSP::BundleActivator> other(loader.create(activatorName));
    EXPECT_NE(one.get(), other.get());
    // The loader does not own what it created, which leaves the deletion to the two unique
    // pointers.
    EXPECT_FALSE(loader.isAutoDelete(activatorName, one.get()));

    Poco::SharedLibrary library(SAMPLE_LIBRARY);
    // The exported function by which Poco's class loader asks a library for its classes. The
    // symbol arrives as an untyped pointer and has to be cast to that signature.
    auto build = reinterpret_cast<bool (*)(Poco::ManifestBase*)>(library.getSymbol("pocoBuildManifest"));
    Poco::Manifest<Plugin> plugins;
    // The manifest's base class is compared with the library's own; on a mismatch the function
    // answers false and inserts nothing.
    EXPECT_FALSE(build(&plugins));
    EXPECT_EQ(plugins.size(), 0u);
    Poco::Manifest<Poco::OSP::BundleActivator> activators;
    EXPECT_TRUE(build(&activators));
    EXPECT_TRUE(build(&activators)); // a name already there is not inserted again
    EXPECT_EQ(activators.size(), 1u);
}

TEST(ServiceBundle, SecondStartOfOneBundleFailsWithTypeAlreadyExists)
{
    AgentHome home;
    auto agent = home.start("", "");
    auto bundle = install(*agent->GetBundleRepo(), SAMPLE_BUNDLE_271);
    bundle->start();

    // A further activator object given the context of the running bundle, so it registers the same
    // type in the same version, 2.7.1, a second time.
    arvolt::ServiceBundleActivator<SampleService, SampleServiceStreamTypeManager> again;
    try {
        again.start(bundle->context());
        // Reached only when nothing was thrown; FAIL also leaves the test at once.
        FAIL() << "a second registration of 2.7.1 must fail";
    } catch (TypeAlreadyExistsException const& e) {
        EXPECT_STREQ(e.what(), "Service type 'SampleService' in version 2.7.1 already exists.");
    }
    // The refused registration must leave the first creator in place and add none.
    EXPECT_EQ(sampleVersions(*agent->GetServiceFactory()), std::vector<std::string>{"2.7.1"});
    std::string const log = home.logText();
    EXPECT_EQ(countOf(log, "Added type"), 1u);
    // A duplicate service type reaches the caller as an exception; the warning belongs to stream
    // types that already exist.
    EXPECT_EQ(countOf(log, "could not be registered"), 0u);
    EXPECT_EQ(countOf(log, "Bundle 'arvolt.sample' in version 2.7.1 started."), 1u);

    // Using a null Poco::AutoPtr throws this exception, so neither call gets as far as the
    // factory.
    EXPECT_THROW(again.start(Poco::AutoPtr<Poco::OSP::BundleContext>()), Poco::NullPointerException);
    EXPECT_THROW(again.stop(Poco::AutoPtr<Poco::OSP::BundleContext>()), Poco::NullPointerException);
    bundle->stop();
    agent->Shutdown();
}

TEST(ServiceBundle, FailedStartKeepsTheCreatorAndStopOfAnUnknownVersionIsNoError)
{
    AgentHome home;
    auto agent = home.start("", "");
    auto bundle = install(*agent->GetBundleRepo(), SAMPLE_BUNDLE_271);
    ServiceFactory& factory = *agent->GetServiceFactory();

    // The bundle is installed but not started, so the creator and the messages checked here come
    // from this activator alone.
    arvolt::ServiceBundleActivator<SampleService, FailingManager> failing;
    EXPECT_THROW(failing.start(bundle->context()), std::runtime_error);
    // The creator is registered before the manager's types are added, so it is still there after
    // the manager has thrown.
    EXPECT_EQ(sampleVersions(factory), std::vector<std::string>{"2.7.1"});
    EXPECT_EQ(countOf(home.logText(), "started."), 0u);

    // Stopping after the failed start has to clear both remains, the creator and the type group.
    failing.stop(bundle->context());
    EXPECT_EQ(factory.creators.count("SampleService"), 0u);
    EXPECT_EQ(agent->GetStreamTypeRepo()->GetGroupPtr("SampleService"), nullptr);
    failing.stop(bundle->context()); // nothing registered any more
    std::string const log = home.logText();
    // One message for each of the two stops, although the second found nothing to remove.
    EXPECT_EQ(countOf(log, "Removed type 'SampleService' in version '2.7.1'."), 2u);
    EXPECT_EQ(countOf(log, "Bundle 'arvolt.sample' in version 2.7.1 stopped."), 2u);
    agent->Shutdown();
}

TEST(ServiceBundle, RegisterTypeFilesLatestBehindTheLastVersion)
{
    // The factory starts without creators and is used by itself, so no agent or bundle is needed.
    ServiceFactory factory{{}, nullptr};
    TypeInfo const latest{"Probe", Version::Latest()};
    // The first registration as latest gets 0.0.1 and the next 0.0.2, so repeating the same info
    // is no duplicate.
    factory.registerType<SampleService>(latest);
    factory.registerType<SampleService>(latest);
    // An explicit version is kept as given; 2.7.1 sorts behind 0.0.2.
    factory.registerType<SampleService>(TypeInfo{"Probe", Version(2, 7, 1)});
    // A reference to the factory's own collection, so the size check after the refused
    // registration sees its current state.
    auto const& probe = *factory.creators.at("Probe");
    EXPECT_EQ(probe.collectionName, "Probe");
    ASSERT_EQ(probe.versions.size(), 3u);
    EXPECT_EQ(probe.versions[0], Version(0, 0, 1));
    EXPECT_EQ(probe.versions[1], Version(0, 0, 2));
    EXPECT_EQ(probe.versions[2], Version(2, 7, 1));

    try {
        // The number 0.0.2 was handed out to a latest registration, yet naming it explicitly must
        // still count as a duplicate.
        factory.registerType<SampleService>(TypeInfo{"Probe", Version(0, 0, 2)});
        FAIL();
    } catch (TypeAlreadyExistsException const& e) {
        EXPECT_STREQ(e.what(), "Service type 'Probe' in version 0.0.2 already exists.");
    }
    EXPECT_EQ(probe.versions.size(), 3u);

    // The creator returns a new service that the caller has to own.
    std::unique_ptr<arvolt::Service> made(probe.objects[0]->create(Poco::Logger::get("probe")));
    EXPECT_NE(dynamic_cast<SampleService*>(made.get()), nullptr);
    // Poco keeps one logger for each name, so equal addresses show that the service uses the
    // logger passed to its creator.
    EXPECT_EQ(&made->getLogger(), &Poco::Logger::get("probe"));
}

TEST(ServiceBundle, WithoutTheFactoryComponentStartAndStopChangeNothing)
{
    AgentHome home;
    OSPInfo info;
    info.BundleDirectory = {home.bundles()};
    info.CodeCacheDirectory = home.path("codeCache");
    // A bundle repository built without an agent, so nothing has registered the factory component
    // that the activator looks up through the context.
    arvolt::BundleRepository bare(Poco::Logger::get("bare"), info, "2.7.1");
    auto bundle = install(bare, SAMPLE_BUNDLE_271);
    arvolt::ServiceBundleActivator<SampleService, SampleServiceStreamTypeManager> activator;
    for (bool const starting : {true, false}) {
        try {
            starting ? activator.start(bundle->context()) : activator.stop(bundle->context());
            // Unlike FAIL, this records the failure without leaving the test, so the round for
            // stopping still runs.
            ADD_FAILURE() << "no exception";
        } catch (std::logic_error const& e) {
            // Starting and stopping must fail with the same text.
            EXPECT_STREQ(e.what(), "Bundle info could not be retrieved. Factory OSP service not registered?");
        }
    }
}
