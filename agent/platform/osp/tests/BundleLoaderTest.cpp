/*
 * Drives prepared bundle archives and small ones written on the spot through loading, resolving,
 * starting, stopping, uninstalling and unloading. Each test makes its own BundleFramework, whose
 * loader, service registry, code cache and event log can then be checked: the state says where a
 * bundle stands, a registered service shows that its activator ran, and the log shows the order of
 * events. Failing steps are expected to leave the bundle in a defined state.
 */
#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/BundleFramework.h>

#include <Poco/OSP/Bundle.h>
#include <Poco/OSP/BundleContext.h>
#include <Poco/OSP/OSPException.h>

#include <Poco/File.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Poco::OSP;
using arvolt::testsupport::BundleFramework;

namespace {

std::string const greeter = "com.example.greeter";
std::string const faulty = "com.example.faulty";

// Returns the text of a resource, or a marker when there is none, so an empty resource and a
// missing one stay apart. The caller owns the stream that getResource returns, hence the
// unique_ptr.
std::string resource(Bundle::Ptr const& bundle, std::string const& path)
{
    std::unique_ptr<std::istream> in(bundle->getResource(path));
    if (!in)
        return "<null>";
    std::string text;
    Poco::StreamCopier::copyToString(*in, text);
    return text;
}

} // namespace

TEST(BundleLoader, RunsAServiceBundleThroughItsLifeCycle)
{
    BundleFramework fw;
    Bundle::Ptr bundle = fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    EXPECT_EQ(bundle->state(), Bundle::INSTALLED);
    EXPECT_EQ(bundle->name(), "Greeter");
    EXPECT_EQ(bundle->symbolicName(), greeter);
    EXPECT_EQ(bundle->version(), Version(2, 7, 5));
    EXPECT_EQ(bundle->vendor(), "Example & Co");
    EXPECT_EQ(bundle->path(), fw.dir.path("bundles/greeter.bndl"));
    EXPECT_EQ(fw.loader.findBundle(greeter), bundle);

    bundle->resolve();
    EXPECT_EQ(bundle->state(), Bundle::RESOLVED);
    bundle->start();
    EXPECT_EQ(bundle->state(), Bundle::ACTIVE);
    ServiceRef::Ptr service = fw.registry.findByName("osptest.greeter");
    ASSERT_FALSE(service.isNull()) << "the activator ran";
    EXPECT_EQ(service->properties().get("greeting"), "Hello from the greeter bundle\n");
    EXPECT_EQ(service->properties().get("persistentDirectory"), fw.dir.path("data/" + greeter + "/"));
    // The library is unpacked under the symbolic name and version, so two versions do not share a
    // file.
    EXPECT_TRUE(Poco::File(fw.cache.pathFor(greeter + "_2.7.5", "libtestbundle_greeter.so")).exists());

    bundle->start(); // already active: nothing happens
    bundle->stop();
    EXPECT_EQ(bundle->state(), Bundle::RESOLVED);
    EXPECT_TRUE(fw.registry.findByName("osptest.greeter").isNull());
    bundle->stop(); // not active: nothing happens

    bundle->start(); // a new activator runs
    EXPECT_FALSE(fw.registry.findByName("osptest.greeter").isNull());
    // Unloads while the bundle is active, so the loader has to stop it first.
    fw.loader.unloadBundle(bundle);
    EXPECT_TRUE(fw.loader.findBundle(greeter).isNull());
    EXPECT_TRUE(fw.registry.findByName("osptest.greeter").isNull()) << "unloading stops the bundle";

    // The second start and stop add their own four events but no second resolved; the calls that
    // did nothing add none.
    std::vector<std::string> expected{"loaded " + greeter,   "resolved " + greeter, "starting " + greeter,
                                      "started " + greeter,  "stopping " + greeter, "stopped " + greeter,
                                      "starting " + greeter, "started " + greeter,  "stopping " + greeter,
                                      "stopped " + greeter,  "unloaded " + greeter};
    EXPECT_EQ(fw.log, expected);
}

TEST(BundleLoader, ReadsResourcesButNothingOutsideTheArchive)
{
    BundleFramework fw;
    Bundle::Ptr bundle = fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    EXPECT_EQ(resource(bundle, "greeting.txt"), "Hello from the greeter bundle\n");
    EXPECT_NE(resource(bundle, "extensions.xml").find("osptest.point"), std::string::npos);
    EXPECT_EQ(resource(bundle, "missing.txt"), "<null>");
    // Paths that climb out or start at the root give a null stream just like a missing entry,
    // without an exception.
    EXPECT_EQ(resource(bundle, "../greeter.bndl"), "<null>");
    EXPECT_EQ(resource(bundle, "/etc/passwd"), "<null>");
}

TEST(BundleLoader, RefusesMissingBadAndDuplicateArchives)
{
    BundleFramework fw;
    EXPECT_THROW(fw.loader.loadBundle(fw.dir.path("bundles/none.bndl")), BundleLoadException);
    arvolt::testsupport::writeArchive(fw.dir.path("bundles/nomanifest.bndl"), {{"a.txt", "a"}});
    EXPECT_THROW(fw.loader.loadBundle(fw.dir.path("bundles/nomanifest.bndl")), BundleLoadException);
    arvolt::testsupport::writeArchive(fw.dir.path("bundles/bad.bndl"),
                                      {{"META-INF/MANIFEST.MF", "SymbolicName: x\n"}});
    EXPECT_THROW(fw.loader.loadBundle(fw.dir.path("bundles/bad.bndl")), BundleLoadException);

    fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "a.bndl"));
    // Another version of the same symbolic name is refused too, and the bundle loaded first stays.
    EXPECT_THROW(fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_280, "b.bndl")), BundleLoadException);
    EXPECT_EQ(fw.loader.listBundles().size(), 1u);
}

TEST(BundleLoader, ResolveFailuresLeaveTheBundleInstalled)
{
    BundleFramework fw;
    struct Case
    {
        std::string manifest;
        std::map<std::string, std::string> more;
    };
    // In order: a library that is not in the archive, an activator without a library, a
    // requirement that no loaded bundle meets, and an extensions.xml that breaks off.
    std::vector<Case> cases{
        {"SymbolicName: nolib\nVersion: 1.0.0\nLibrary: lib/libnone.so\nActivator: X\n", {}},
        {"SymbolicName: noactlib\nVersion: 1.0.0\nActivator: X\n", {}},
        {"SymbolicName: needs\nVersion: 1.0.0\nRequires: com.example.absent@1.0.0\n", {}},
        {"SymbolicName: badxml\nVersion: 1.0.0\n", {{"extensions.xml", "<extensions><extension"}}},
    };
    for (auto const& c : cases) {
        auto entries = c.more;
        entries["META-INF/MANIFEST.MF"] = c.manifest;
        std::string path = fw.dir.path("bundles/case.bndl");
        arvolt::testsupport::writeArchive(path, entries);
        Bundle::Ptr bundle = fw.loader.loadBundle(path);
        EXPECT_THROW(bundle->resolve(), BundleResolveException) << c.manifest;
        EXPECT_EQ(bundle->state(), Bundle::INSTALLED);
        // start resolves first, so it fails with the same exception rather than with a state
        // error.
        EXPECT_THROW(bundle->start(), BundleResolveException);
        // The cases share the path case.bndl, so the bundle is unloaded before the next round
        // overwrites its archive.
        fw.loader.unloadBundle(bundle);
    }
}

TEST(BundleLoader, RequiredVersionMustBeReached)
{
    BundleFramework fw;
    fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    arvolt::testsupport::writeArchive(
        fw.dir.path("bundles/needs.bndl"),
        {{"META-INF/MANIFEST.MF", "SymbolicName: needs\nVersion: 1.0.0\nRequires: " + greeter + "@2.8.0\n"}});
    Bundle::Ptr needs = fw.loader.loadBundle(fw.dir.path("bundles/needs.bndl"));
    // 2.7.5 is loaded but 2.8.0 is required: the majors tie and 7 < 8 decides, so the requirement
    // is not met.
    EXPECT_THROW(needs->resolve(), BundleResolveException);
}

TEST(BundleLoader, StartsRequiredBundlesFirstAndSurvivesAFailingActivator)
{
    BundleFramework fw;
    // The faulty bundle needs the greeter and is loaded before it, so load order cannot be what
    // starts the greeter first.
    Bundle::Ptr bad = fw.loader.loadBundle(fw.stage(TESTBUNDLE_FAULTY_271, "faulty.bndl"));
    Bundle::Ptr good = fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    try {
        bad->start();
        FAIL() << "the activator throws";
    } catch (BundleStateException& exc) {
        EXPECT_NE(exc.displayText().find("refusing to start"), std::string::npos) << exc.displayText();
    }
    // A failed start falls back to RESOLVED and not to INSTALLED, since resolving did succeed.
    EXPECT_EQ(bad->state(), Bundle::RESOLVED);
    EXPECT_EQ(good->state(), Bundle::ACTIVE) << "the required bundle was started first";
    EXPECT_NE(std::find(fw.log.begin(), fw.log.end(), "started " + greeter), fw.log.end());
    EXPECT_EQ(std::find(fw.log.begin(), fw.log.end(), "started " + faulty), fw.log.end());
}

TEST(BundleLoader, AFailingStopStillStopsTheBundle)
{
    BundleFramework fw;
    Bundle::Ptr bundle = fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    bundle->start();
    // With a service of this name registered, the greeter's activator fails on stop; an empty
    // service pointer is enough for that.
    fw.registry.registerService("osptest.greeter.failstop", Poco::OSP::Service::Ptr(), Properties());
    EXPECT_THROW(bundle->stop(), BundleStateException);
    // The exception reports the failure but does not keep the bundle active.
    EXPECT_EQ(bundle->state(), Bundle::RESOLVED);
}

TEST(BundleLoader, AllBundlesAtOnceNeverThrow)
{
    BundleFramework fw;
    fw.loader.loadBundle(fw.stage(TESTBUNDLE_FAULTY_271, "faulty.bndl"));
    fw.loader.loadBundle(fw.stage(TESTBUNDLE_GREETER_275, "greeter.bndl"));
    // This manifest names a library that its archive does not hold, so the bundle cannot be
    // resolved.
    arvolt::testsupport::writeArchive(
        fw.dir.path("bundles/broken.bndl"),
        {{"META-INF/MANIFEST.MF", "SymbolicName: broken\nVersion: 1.0.0\nLibrary: lib/x.so\n"}});
    fw.loader.loadBundle(fw.dir.path("bundles/broken.bndl"));

    // One failing bundle must not keep the others from being resolved, so the call does not throw
    // and the states tell the outcome.
    EXPECT_NO_THROW(fw.loader.resolveAllBundles());
    EXPECT_EQ(fw.loader.findBundle("broken")->state(), Bundle::INSTALLED);
    EXPECT_NO_THROW(fw.loader.startAllBundles());
    EXPECT_EQ(fw.loader.findBundle(greeter)->state(), Bundle::ACTIVE);
    EXPECT_EQ(fw.loader.findBundle(faulty)->state(), Bundle::RESOLVED);

    fw.log.clear();
    EXPECT_NO_THROW(fw.loader.stopAllBundles());
    EXPECT_EQ(fw.loader.findBundle(greeter)->state(), Bundle::RESOLVED);
    EXPECT_NO_THROW(fw.loader.unloadAllBundles());
    EXPECT_TRUE(fw.loader.listBundles().empty());
}

TEST(BundleLoader, UninstallStopsDeletesTheArchiveAndKeepsTheBundleListed)
{
    BundleFramework fw;
    // The archive gets a directory of its own, named like the file, because uninstalling is
    // expected to remove that directory as well.
    std::string archive = fw.stage(TESTBUNDLE_GREETER_275, greeter + "_2.7.5/" + greeter + "_2.7.5.bndl");
    Bundle::Ptr bundle = fw.loader.loadBundle(archive);
    bundle->start();
    bundle->uninstall();
    EXPECT_EQ(bundle->state(), Bundle::UNINSTALLED);
    EXPECT_TRUE(fw.registry.findByName("osptest.greeter").isNull());
    EXPECT_FALSE(Poco::File(archive).exists());
    EXPECT_FALSE(Poco::File(fw.dir.path("bundles/" + greeter + "_2.7.5")).exists());
    EXPECT_TRUE(Poco::File(fw.dir.path("bundles")).exists());
    // The loader still lists the bundle: uninstalling deletes its archive but does not take it off
    // the list.
    EXPECT_EQ(fw.loader.findBundle(greeter), bundle);
    EXPECT_THROW(bundle->start(), BundleStateException);
    EXPECT_THROW(bundle->resolve(), BundleStateException);
    // A second uninstall is accepted quietly, whereas start and resolve are errors in this state.
    EXPECT_NO_THROW(bundle->uninstall());
}

// Without Library and Activator in the manifest there is no code to run, yet the bundle becomes
// active and its resources and context can be used.
TEST(BundleLoader, BundleWithoutCodeBecomesActive)
{
    BundleFramework fw;
    arvolt::testsupport::writeArchive(
        fw.dir.path("bundles/wf.bndl"),
        {{"META-INF/MANIFEST.MF", "SymbolicName: wf\nVersion: 1.0.0\n"}, {"w.xml", "<w/>"}});
    Bundle::Ptr bundle = fw.loader.loadBundle(fw.dir.path("bundles/wf.bndl"));
    bundle->start();
    EXPECT_EQ(bundle->state(), Bundle::ACTIVE);
    EXPECT_EQ(resource(bundle, "w.xml"), "<w/>");
    EXPECT_EQ(bundle->context()->thisBundle(), bundle);
    EXPECT_EQ(bundle->context()->findBundle("wf"), bundle);
    EXPECT_EQ(bundle->context()->logger().name(), "osp.bundle.wf");
}
