/*
 * Runs a real BundleRepository over bundle archives staged in a temporary directory and checks it
 * through bundle states, service lookups and log text. The tests on Host adjust ospInfo where they
 * need other settings, then call build(), which makes the repository from the logger, ospInfo and
 * the agent version. Failures of add() are logged rather than thrown, so those checks compare
 * captured lines. Calling build() again over the same directories stands for a restart, because
 * files and code cache outlive the repository object.
 */
#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>

#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/OSP/BundleInstallerService.h>
#include <Poco/OSP/ExtensionPointService.h>
#include <Poco/OSP/OSPException.h>
#include <Poco/OSP/PreferencesService.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace arvolt;
using Poco::OSP::Bundle;

namespace {

// The tests rely on major and minor being 2.7: the 2.7.5 archive starts under this version and the
// 2.8.0 one is refused. The 2.7.1 part also shows up in the file names looked up for
// Version::Latest().
std::string const agentVersion = "2.7.1.77009f538";
std::string const greeter = "com.example.greeter";

// Line prefixes in the form lines() produces. With Poco's numbering an error line starts with "3 "
// and an information line with "6 ".
std::string const error = std::to_string(Poco::Message::PRIO_ERROR) + " ";
std::string const info = std::to_string(Poco::Message::PRIO_INFORMATION) + " ";

// Fixture that owns the directory, the log capture and the repository under test. The constructor
// of the repository is left to build(), so a test can change ospInfo first.
struct Host : ::testing::Test
{
    arvolt::testsupport::TempDir dir;
    arvolt::testsupport::CapturingChannel::Ptr channel{new arvolt::testsupport::CapturingChannel};
    // Poco keeps loggers in a registry by name, so this one is shared by all tests on the fixture;
    // the channel has to be set and taken away around each.
    Poco::Logger& logger = Poco::Logger::get("plugbay.test");
    OSPInfo ospInfo;
    std::unique_ptr<BundleRepository> repo;

    void SetUp() override
    {
        logger.setChannel(channel);
        // Lets information and errors through but drops debug and trace messages, which the tests
        // that count lines depend on.
        logger.setLevel(Poco::Message::PRIO_INFORMATION);
        ospInfo.BundleDirectory = {dir.path("bundles")};
        ospInfo.CodeCacheDirectory = dir.path("cache");
        ospInfo.DataDirectory = dir.path("data");
    }

    void TearDown() override
    {
        // The repository goes first, while its logger still has the capturing channel and the
        // temporary directory still exists.
        repo.reset();
        logger.setChannel(nullptr);
    }

    BundleRepository& build()
    {
        // Destroys the old repository before the new one is constructed. The assignment below
        // alone would build the new one first, and two would share the directories and the code
        // cache for a while. If the constructor throws, repo stays null.
        repo.reset();
        repo = std::make_unique<BundleRepository>(logger, ospInfo, agentVersion);
        return *repo;
    }

    // Copies an archive below the temporary directory and returns the full path, which is the text
    // the repository's log messages are compared with.
    std::string stage(std::string const& archive, std::string const& relative)
    {
        std::string target = dir.path(relative);
        arvolt::testsupport::copyFile(archive, target);
        return target;
    }

    // What was logged, one "<priority> <text>" per message.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        for (auto const& message : channel->messages())
            result.push_back(std::to_string(message.getPriority()) + " " + message.getText());
        return result;
    }

    // Matches a whole line, priority included. Where the end of a message isn't fixed, the tests
    // use rfind(text, 0) == 0 instead, which holds only when the line begins with the text.
    bool logged(std::string const& line) const
    {
        auto const all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    std::string allLines() const
    {
        std::string all;
        for (auto const& line : lines())
            all += line + "\n";
        return all;
    }
};

} // namespace

TEST_F(Host, ConstructionRefusesMissingDirectories)
{
    struct Case
    {
        std::vector<std::string> bundleDirs;
        std::string cache;
        std::string text;
    };
    // Each case leaves one setting unusable: no code cache, no bundle directory at all, and an
    // empty entry behind a usable one, so a good first directory does not excuse the second.
    std::vector<Case> cases{
        {{dir.path("b")},
         "",
         "BundleRepository::createCodeCache: Code cache directory argument is not defined"},
        {{}, dir.path("c"), "BundleRepository::createBundleRepo: Bundle directory is missing."},
        {{dir.path("b"), ""},
         dir.path("c"),
         "BundleRepository::createBundleRepo: Bundle directory must not be empty."},
    };
    for (auto const& c : cases) {
        ospInfo.BundleDirectory = c.bundleDirs;
        ospInfo.CodeCacheDirectory = c.cache;
        try {
            build();
            // Reached only when construction succeeds; it ends the test at that case, so the later
            // ones are not tried.
            FAIL() << c.text;
        } catch (std::invalid_argument& exc) {
            EXPECT_EQ(std::string(exc.what()), c.text);
        }
    }
}

TEST_F(Host, RegistersTheThreeFrameworkServicesAndOthersOnRequest)
{
    ::setenv("PLUGBAY_TEST_CACHE", dir.path("envcache").c_str(), 1);
    // With the variable set above, this has to become envcache/x below the temporary directory.
    ospInfo.CodeCacheDirectory = "$PLUGBAY_TEST_CACHE/x";
    build();
    EXPECT_TRUE(Poco::File(dir.path("envcache/x")).isDirectory()) << "the code cache path is expanded";
    EXPECT_NO_THROW(repo->getService("osp.core.xp")->castedInstance<Poco::OSP::ExtensionPointService>());
    EXPECT_NO_THROW(
        repo->getService("osp.core.preferences")->castedInstance<Poco::OSP::PreferencesService>());
    EXPECT_NO_THROW(
        repo->getService("osp.core.installer")->castedInstance<Poco::OSP::BundleInstallerService>());
    EXPECT_TRUE(repo->getService("osp.unknown").isNull());

    // A local of the test body is destroyed before TearDown runs, so the reset there would come
    // too late for the service that refers to it.
    Poco::OSP::BundleEvents events;
    repo->registerOSPService("test.service", new Poco::OSP::ExtensionPointService(events));
    EXPECT_FALSE(repo->getService("test.service").isNull());
    // Registering a null service is accepted, and its lookup gives null just as for a name nobody
    // registered.
    repo->registerOSPService("test.null", Poco::AutoPtr<Poco::OSP::Service>());
    EXPECT_TRUE(repo->getService("test.null").isNull());
    repo.reset(); // before the events the test service listens to
}

TEST_F(Host, AddsAMatchingBundleAndRemovesIt)
{
    build();
    // Lies outside the configured bundle directory: add() with a path takes the file from where it
    // is.
    std::string path = stage(TESTBUNDLE_GREETER_275, "elsewhere/greeter.bndl");
    repo->add(path);
    EXPECT_TRUE(logged(info + "Successfully added bundle from path '" + path + "'.")) << allLines();
    Bundle* bundle = repo->get(greeter);
    EXPECT_EQ(bundle->state(), Bundle::ACTIVE);
    EXPECT_FALSE(repo->getService("osptest.greeter").isNull()) << "its activator registered a service";

    repo->remove(greeter);
    // The two lookups differ for a bundle that isn't loaded: getAutoPtr() gives null, while get()
    // throws BundleNotFoundException, as remove() does.
    EXPECT_TRUE(repo->getAutoPtr(greeter).isNull());
    EXPECT_TRUE(repo->getService("osptest.greeter").isNull()) << "it was stopped before unloading";
    try {
        repo->remove(greeter);
        FAIL();
    } catch (BundleNotFoundException& exc) {
        EXPECT_STREQ(exc.what(), greeter.c_str());
        EXPECT_EQ(exc.bundleName(), greeter);
    }
    EXPECT_THROW(repo->get(greeter), BundleNotFoundException);
}

// The archive is 2.8.0 and the agent 2.7.1, so the minor numbers differ. The refusal comes at the
// start step, and its message is nested in the one add() logs; add() itself returns normally and
// leaves nothing loaded.
TEST_F(Host, RefusesAnotherMajorMinorAndUnloadsIt)
{
    build();
    std::string path = stage(TESTBUNDLE_GREETER_280, "elsewhere/greeter.bndl");
    repo->add(path);
    EXPECT_TRUE(logged(
        error + "Could not add bundle from path '" + path + "'. Reason: 'Could not start bundle '" + path +
        "' in version 2.8.0. Reason: Bundle major+minor version does not match the Arvolt major+minor "
        "version'."))
        << allLines();
    EXPECT_TRUE(repo->getAutoPtr(greeter).isNull());
    EXPECT_TRUE(repo->getService("osptest.greeter").isNull());
}

// Takes add() through its three points of failure in turn: loading a file that isn't there,
// resolving without the required bundle, and starting with an activator that throws.
TEST_F(Host, FailuresToAddAreLoggedAndUnloaded)
{
    build();
    std::string missing = dir.path("elsewhere/none.bndl");
    repo->add(missing);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].rfind(
                  error + "Could not add bundle from path '" + missing + "'. Reason: 'Cannot load bundle", 0),
              0u)
        << lines()[0];

    std::string faulty = stage(TESTBUNDLE_FAULTY_271, "elsewhere/faulty.bndl");
    repo->add(faulty); // its required bundle is not there
    EXPECT_EQ(lines().back().rfind(error + "Could not add bundle from path '" + faulty +
                                       "'. Reason: 'Cannot resolve bundle",
                                   0),
              0u)
        << lines().back();
    // Unloading after the failure is what lets the same path be added again below.
    EXPECT_TRUE(repo->getAutoPtr("com.example.faulty").isNull());

    // Supplies the bundle the faulty one requires, so the next attempt gets past resolving.
    repo->add(stage(TESTBUNDLE_GREETER_275, "elsewhere/greeter.bndl"));
    repo->add(faulty); // now it resolves, but its activator throws
    EXPECT_NE(lines().back().find("refusing to start"), std::string::npos) << lines().back();
    EXPECT_TRUE(repo->getAutoPtr("com.example.faulty").isNull());
    // The failed start takes down only the faulty bundle, not the one it depends on.
    EXPECT_EQ(repo->get(greeter)->state(), Bundle::ACTIVE);
}

// The same archive lies in both directories, so the path of the loaded bundle tells which one was
// searched.
TEST_F(Host, ConfiguredBundlesAreLookedUpInTheLastDirectory)
{
    ospInfo.BundleDirectory = {dir.path("first"), dir.path("last")};
    build();
    stage(TESTBUNDLE_GREETER_275, "first/" + greeter + "_2.7.1/" + greeter + "_2.7.1.bndl");
    std::string autoPath =
        stage(TESTBUNDLE_GREETER_275, "last/" + greeter + "_2.7.1/" + greeter + "_2.7.1.bndl");

    BundleRepositoryParams params;
    params.ospInfo = ospInfo;
    // A name and version become <name>_<version>/<name>_<version>.bndl. Latest() takes the agent's
    // 2.7.1, not the 2.7.5 inside the archive; Version(1, 2, 0) gives
    // Other_1.2.0/Other_1.2.0.bndl, which doesn't exist and is logged as an error.
    params.bundles = {{greeter, utils::Version::Latest()}, {"Other", utils::Version(1, 2, 0)}};
    repo->add(params);
    EXPECT_TRUE(logged(info + "Successfully added bundle from path '" + autoPath + "'.")) << allLines();
    EXPECT_EQ(repo->get(greeter)->path(), autoPath);
    std::string otherPath = dir.path("last/Other_1.2.0/Other_1.2.0.bndl");
    EXPECT_EQ(lines().back().rfind(error + "Could not add bundle from path '" + otherPath + "'. Reason: ", 0),
              0u)
        << lines().back();
}

TEST_F(Host, ConfiguredNamesThatCouldLeaveTheDirectoryAreRefused)
{
    build();
    stage(TESTBUNDLE_GREETER_275, "outside_2.7.1/outside_2.7.1.bndl");
    BundleRepositoryParams params;
    params.ospInfo = ospInfo;
    for (std::string name : {"../outside", "a/b", "x y", "", "semi;colon", "ü"})
        params.bundles.push_back({name, utils::Version::Latest()});
    repo->add(params);
    // One line per name: a refusal does not stop the names after it from being handled, and the
    // empty name gets the same reason as the others.
    ASSERT_EQ(lines().size(), params.bundles.size()) << allLines();
    for (auto const& line : lines()) {
        EXPECT_EQ(line.rfind(error + "Could not add bundle from path '", 0), 0u) << line;
        EXPECT_NE(line.find("may only hold letters, digits, '.', '_' and '-'"), std::string::npos) << line;
    }
    EXPECT_TRUE(repo->getAutoPtr(greeter).isNull());
    EXPECT_TRUE(repo->getParams().bundles.empty());
}

// The directories passed to the constructor don't serve for this lookup; here no
// BundleRepositoryParams were added before. The message names the bundle instead of a path, since
// there is no directory to form one from.
TEST_F(Host, AConfiguredBundleBeforeAnyLookupDirectoryOnlyLogs)
{
    build();
    EXPECT_NO_THROW(repo->add(BundleParams{greeter, utils::Version::Latest()}));
    EXPECT_TRUE(logged(error + "Could not add bundle '" + greeter +
                       "'. Reason: No bundle lookup directory is configured."))
        << allLines();
}

TEST_F(Host, StartAllBundlesTakesTheBundleDirectoriesAndGetParamsListsThem)
{
    build();
    stage(TESTBUNDLE_FAULTY_271, "bundles/faulty.bndl");
    stage(TESTBUNDLE_GREETER_275, "bundles/greeter/greeter.bndl");
    EXPECT_NO_THROW(repo->startAllBundles());
    EXPECT_EQ(repo->get(greeter)->state(), Bundle::ACTIVE);
    // Its activator throws, yet it stays loaded in the resolved state. That differs from add(),
    // which unloads a bundle that fails to start.
    EXPECT_EQ(repo->get("com.example.faulty")->state(), Bundle::RESOLVED);

    BundleRepositoryParams params = repo->getParams();
    EXPECT_EQ(params.ospInfo.CodeCacheDirectory, ospInfo.CodeCacheDirectory);
    ASSERT_EQ(params.bundles.size(), 2u);
    // The indexes rely on the faulty bundle being listed before the greeter. The versions are the
    // archives' own, as the staged file names carry none.
    EXPECT_EQ(params.bundles[0].name, "com.example.faulty");
    EXPECT_EQ(params.bundles[0].version, utils::Version(2, 7, 1));
    EXPECT_EQ(params.bundles[1].name, greeter);
    EXPECT_EQ(params.bundles[1].version, utils::Version(2, 7, 5));

    repo->stopAllBundles();
    EXPECT_EQ(repo->get(greeter)->state(), Bundle::RESOLVED);
    EXPECT_TRUE(repo->getService("osptest.greeter").isNull()) << "its activator was stopped";
    EXPECT_EQ(repo->getParams().bundles.size(), 2u) << "stopped bundles stay loaded";

    repo->clear();
    EXPECT_TRUE(repo->getParams().bundles.empty());
}

// The file is named 2.7.1 and configured as Latest(), but the archive inside is 2.7.5, and that is
// the version the section must show.
TEST_F(Host, TheWrittenSectionHoldsTheLoadedVersionsNotTheConfiguredOnes)
{
    build();
    stage(TESTBUNDLE_GREETER_275, "bundles/" + greeter + "_2.7.1/" + greeter + "_2.7.1.bndl");
    BundleRepositoryParams params;
    params.ospInfo = ospInfo;
    params.bundles = {{greeter, utils::Version::Latest()}};
    repo->add(params);
    core::serialization::XmlArchive archive("GlobalConfig");
    core::serialization::NodeRef section = archive.GetRoot().AddNode("BundleRepository", 1);
    core::serialization::Serializer<core::serialization::NodeRef>().Serialize(
        section, *repo, core::serialization::Optional(), core::serialization::Ignore());
    std::ostringstream out;
    archive.Save(out);
    EXPECT_NE(out.str().find("<Bundle Name=\"" + greeter + "\" Version=\"2.7.5\""), std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find(dir.path()), std::string::npos) << "no directory is written";
}

TEST_F(Host, InstalledArchiveIsStartedLaterAndFoundAgainAfterARestart)
{
    build();
    std::istringstream archive(arvolt::testsupport::readFile(TESTBUNDLE_GREETER_275));
    Poco::AutoPtr<Bundle> bundle = repo->installBundle(archive);
    ASSERT_FALSE(bundle.isNull());
    // Installing neither resolves nor starts the bundle; the caller does both.
    EXPECT_EQ(bundle->state(), Bundle::INSTALLED);
    bundle->resolve();
    bundle->start();
    EXPECT_FALSE(repo->getService("osptest.greeter").isNull());

    build(); // a new host over the same directories and code cache
    // The new repository starts out empty; the installed archive is picked up only by
    // startAllBundles().
    EXPECT_TRUE(repo->getAutoPtr(greeter).isNull());
    repo->startAllBundles();
    ASSERT_FALSE(repo->getAutoPtr(greeter).isNull());
    EXPECT_EQ(repo->get(greeter)->state(), Bundle::ACTIVE);
    EXPECT_FALSE(repo->getService("osptest.greeter").isNull());
}

TEST_F(Host, UninstallActsOnResolvedBundlesOnly)
{
    build();
    try {
        repo->uninstallBundle("com.example.none");
        FAIL();
    } catch (Poco::OSP::BundleException& exc) {
        EXPECT_EQ(exc.message(), "Bundle not found");
        EXPECT_EQ(exc.code(), 0);
    }

    std::istringstream archive(arvolt::testsupport::readFile(TESTBUNDLE_GREETER_275));
    Poco::AutoPtr<Bundle> bundle = repo->installBundle(archive);
    // Freshly installed and not yet resolved, so the call does nothing: no exception, same state,
    // file still there.
    EXPECT_NO_THROW(repo->uninstallBundle(greeter));
    EXPECT_EQ(bundle->state(), Bundle::INSTALLED) << "an unresolved bundle is left as it is";
    EXPECT_TRUE(Poco::File(bundle->path()).exists());

    bundle->start();
    // Now the bundle is running, so uninstalling also stops it and its service disappears. The
    // bundle object stays in the repository as UNINSTALLED, and a second call is harmless.
    repo->uninstallBundle(greeter);
    EXPECT_EQ(bundle->state(), Bundle::UNINSTALLED);
    EXPECT_TRUE(repo->getService("osptest.greeter").isNull());
    EXPECT_FALSE(repo->getAutoPtr(greeter).isNull()) << "it stays loaded";
    EXPECT_NO_THROW(repo->uninstallBundle(greeter));

    build();
    repo->startAllBundles();
    EXPECT_TRUE(repo->getAutoPtr(greeter).isNull()) << "the uninstall lasts across a restart";
}

TEST_F(Host, BundleConfigFileIsChosenByExtension)
{
    // The upper-case extension checks that case is ignored when the format is chosen.
    arvolt::testsupport::writeFile(dir.path("conf/b.PROPERTIES"), "greeting.text = hello\n");
    ospInfo.BundleConfigFile = dir.path("conf/b.PROPERTIES");
    build();
    auto prefs = repo->getService("osp.core.preferences")->castedInstance<Poco::OSP::PreferencesService>();
    EXPECT_EQ(prefs->configuration()->getString("greeting.text"), "hello");
    // The directory of the config file is published as a property, with its trailing slash.
    EXPECT_EQ(prefs->configuration()->getString("application.configDir"), dir.path("conf/"));
    EXPECT_TRUE(lines().empty()) << allLines();

    arvolt::testsupport::writeFile(dir.path("conf/b.conf"), "greeting.text = hello\n");
    ospInfo.BundleConfigFile = dir.path("conf/b.conf");
    build();
    prefs = repo->getService("osp.core.preferences")->castedInstance<Poco::OSP::PreferencesService>();
    // An extension that isn't known is passed over silently: the file exists, yet nothing is read
    // and nothing logged.
    EXPECT_FALSE(prefs->configuration()->has("greeting.text"));
    EXPECT_TRUE(lines().empty()) << allLines();

    for (char const* missing :
         {"conf/absent.xml", "conf/absent.ini", "conf/absent.json", "conf/absent.properties"}) {
        // Drops the line of the previous round, so that the count of one below belongs to this
        // file alone.
        channel->clear();
        ospInfo.BundleConfigFile = dir.path(missing);
        EXPECT_NO_THROW(build()) << missing;
        ASSERT_EQ(lines().size(), 1u) << missing;
        EXPECT_EQ(lines()[0].rfind(error + "Could not load bundle config file. Reason: ", 0), 0u)
            << lines()[0];
    }

    // A file that is missing only costs a log line, but one that exists and doesn't parse makes
    // construction fail.
    arvolt::testsupport::writeFile(dir.path("conf/bad.json"), "{ not json");
    ospInfo.BundleConfigFile = dir.path("conf/bad.json");
    EXPECT_ANY_THROW(build());
}

// A default-constructed repository has no framework behind it; lookups must give null instead of
// failing, even for a core service name.
TEST(HostWithoutFramework, OnlyLooksUpNothing)
{
    BundleRepository empty;
    EXPECT_TRUE(empty.getService("osp.core.xp").isNull());
    EXPECT_TRUE(empty.getAutoPtr("x").isNull());
}
