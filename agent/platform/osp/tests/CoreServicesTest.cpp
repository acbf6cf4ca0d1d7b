/*
 * Checks two services that bundles use: a preferences store per bundle name, and an installer that
 * passes streams on to a BundleRepository. The preferences test reopens the same data directory
 * with a second service to prove that values reach the disk. The installer test looks the result
 * up in the framework's loader.
 */
#include <arvolt/testsupport/BundleFramework.h>
#include <arvolt/testsupport/Files.h>

#include <Poco/OSP/BundleInstallerService.h>
#include <Poco/OSP/BundleRepository.h>
#include <Poco/OSP/PreferencesService.h>

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace Poco::OSP;

TEST(PreferencesService, KeepsOneStorePerBundleOnDiskOrInMemory)
{
    arvolt::testsupport::TempDir dir;
    {
        PreferencesService::Ptr service(new PreferencesService(Poco::Path(dir.path("data")), nullptr));
        auto prefs = service->preferences("com.example.a");
        prefs->setString("colour", "blue");
        EXPECT_EQ(service->preferences("com.example.a")->getString("colour"), "blue");
        EXPECT_FALSE(service->preferences("com.example.b")->has("colour"));
        EXPECT_TRUE(Poco::File(dir.path("data/com.example.a.properties")).exists());
        EXPECT_FALSE(service->configuration().isNull());
        // The name becomes part of a file name, as in com.example.a.properties, so one that holds
        // a path is refused.
        EXPECT_THROW(service->preferences("../a"), Poco::InvalidArgumentException);
    }
    PreferencesService::Ptr again(new PreferencesService(Poco::Path(dir.path("data")), nullptr));
    EXPECT_EQ(again->preferences("com.example.a")->getString("colour"), "blue") << "kept across a restart";

    // An empty path selects stores that live in memory only.
    PreferencesService::Ptr memory(new PreferencesService(Poco::Path(), nullptr));
    memory->preferences("com.example.a")->setString("colour", "red");
    EXPECT_EQ(memory->preferences("com.example.a")->getString("colour"), "red");
}

TEST(BundleInstallerService, InstallsIntoTheFrameworkRepository)
{
    arvolt::testsupport::BundleFramework fw;
    BundleRepository repo({fw.dir.path("bundles")}, fw.loader);
    BundleInstallerService::Ptr installer(new BundleInstallerService(repo));
    std::istringstream archive(arvolt::testsupport::readFile(TESTBUNDLE_GREETER_275));
    Bundle::Ptr bundle = installer->installBundle(archive);
    EXPECT_EQ(bundle->state(), Bundle::INSTALLED);
    // Compares pointers: the loader must hand out the very bundle the installer returned.
    EXPECT_EQ(fw.loader.findBundle("com.example.greeter"), bundle);
}
