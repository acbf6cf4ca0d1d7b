/*
 * Runs a BundleRepository against temporary directories and checks both ways a bundle gets in: a
 * scan with loadBundles and an install from a stream. Results are read back from the framework's
 * loader, its log and the files on disk. An installed archive must be found by a later scan, so
 * installing and scanning have to agree on the directory layout. Refused input must leave nothing
 * on disk.
 */
#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/BundleFramework.h>
#include <arvolt/testsupport/Files.h>

#include <Poco/OSP/BundleRepository.h>
#include <Poco/OSP/OSPException.h>

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace Poco::OSP;
using arvolt::testsupport::BundleFramework;

namespace {

std::string const greeter = "com.example.greeter";

} // namespace

TEST(FrameworkBundleRepository, LoadsArchivesOnTwoLevelsTheHighestVersionOnce)
{
    BundleFramework fw;
    // 2.7.5 lies in a subdirectory and 2.8.0 directly in the scanned directory; 2.8.0 must win
    // although it sits at the other level.
    fw.stage(TESTBUNDLE_GREETER_275, "first/greeter_2.7.5/greeter_2.7.5.bndl");
    fw.stage(TESTBUNDLE_GREETER_280, "first/greeter_2.8.0.bndl");
    fw.stage(TESTBUNDLE_FAULTY_271, "first/deep/er/faulty.bndl"); // two levels down: not found
    fw.stage(TESTBUNDLE_FAULTY_271, "second/faulty.bndl");
    fw.stage(TESTBUNDLE_GREETER_275, "second/greeter.bndl"); // already loaded from the first directory
    // A readable zip without a manifest; the scan must pass over it without throwing.
    arvolt::testsupport::writeArchive(fw.dir.path("bundles/second/junk.bndl"), {{"a", "b"}});

    // The third directory is not created, so the scan must also cope with a missing path.
    BundleRepository repo(
        {fw.dir.path("bundles/first"), fw.dir.path("bundles/second"), fw.dir.path("absent")}, fw.loader);
    EXPECT_NO_THROW(repo.loadBundles());
    auto bundles = fw.loader.listBundles();
    // Ends the test on a wrong size, because the next lines index the list.
    ASSERT_EQ(bundles.size(), 2u);
    EXPECT_EQ(bundles[0]->symbolicName(), greeter);
    EXPECT_EQ(bundles[0]->version(), Version(2, 8, 0));
    EXPECT_EQ(bundles[1]->symbolicName(), "com.example.faulty");
    EXPECT_NO_THROW(repo.loadBundles()) << "a second scan loads nothing twice";
    EXPECT_EQ(fw.loader.listBundles().size(), 2u);
}

TEST(FrameworkBundleRepository, InstallsFromAStreamIntoTheLastDirectory)
{
    BundleFramework fw;
    BundleRepository repo({fw.dir.path("bundles/first"), fw.dir.path("bundles/last")}, fw.loader);
    std::istringstream archive(arvolt::testsupport::readFile(TESTBUNDLE_GREETER_275));
    Bundle::Ptr bundle = repo.installBundle(archive);
    // Used for both the directory and the file:
    // bundles/last/com.example.greeter_2.7.5/com.example.greeter_2.7.5.bndl.
    std::string const stem = greeter + "_2.7.5";
    EXPECT_EQ(bundle->path(), fw.dir.path("bundles/last/" + stem + "/" + stem + ".bndl"));
    EXPECT_EQ(bundle->state(), Bundle::INSTALLED);
    EXPECT_EQ(arvolt::testsupport::readFile(bundle->path()),
              arvolt::testsupport::readFile(TESTBUNDLE_GREETER_275));
    EXPECT_EQ(fw.log, (std::vector<std::string>{"loaded " + greeter, "installed " + greeter}));

    std::istringstream again(arvolt::testsupport::readFile(TESTBUNDLE_GREETER_280));
    EXPECT_THROW(repo.installBundle(again), BundleInstallException) << "the name is installed";

    // The name has to be given up first: the same 2.8.0 archive was refused above while 2.7.5 was
    // still installed.
    bundle->uninstall();
    std::istringstream replacement(arvolt::testsupport::readFile(TESTBUNDLE_GREETER_280));
    Bundle::Ptr newer = repo.installBundle(replacement);
    EXPECT_EQ(newer->version(), Version(2, 8, 0));
    EXPECT_EQ(fw.loader.listBundles().size(), 1u) << "the uninstalled bundle was replaced";
}

TEST(FrameworkBundleRepository, InstalledArchiveIsFoundAfterARestart)
{
    // Kept apart from the framework's own directory, so the archive outlives the first framework
    // and the second one can scan it.
    arvolt::testsupport::TempDir keep;
    std::string const dir = keep.path("bundles");
    {
        BundleFramework fw;
        BundleRepository repo({dir}, fw.loader);
        std::istringstream archive(arvolt::testsupport::readFile(TESTBUNDLE_GREETER_275));
        repo.installBundle(archive)->start();
    }
    BundleFramework fw;
    BundleRepository repo({dir}, fw.loader);
    repo.loadBundles();
    Bundle::Ptr bundle = fw.loader.findBundle(greeter);
    ASSERT_FALSE(bundle.isNull());
    bundle->start();
    EXPECT_FALSE(fw.registry.findByName("osptest.greeter").isNull());
    bundle->stop();
}

TEST(FrameworkBundleRepository, RefusesStreamsThatAreNoSafeArchive)
{
    BundleFramework fw;
    BundleRepository repo({fw.dir.path("bundles")}, fw.loader);
    // Five refusals: no bytes, bytes that are no zip, a zip without a manifest, a symbolic name
    // that would climb out of the directory, and an entry name that does so. The last placeholder
    // and its replacement both have 16 characters, as archiveWithRawNames requires.
    for (std::string bytes :
         {std::string(), std::string("garbage"),
          arvolt::testsupport::archiveBytes({{"a.txt", "no manifest"}}),
          arvolt::testsupport::archiveBytes(
              {{"META-INF/MANIFEST.MF", "SymbolicName: ../../x\nVersion: 1.0.0\n"}}),
          arvolt::testsupport::archiveWithRawNames(
              {{"META-INF/MANIFEST.MF", "SymbolicName: x\nVersion: 1.0.0\n"}, {"zz/zz/escape.txt", "x"}},
              {{"zz/zz/escape.txt", "../../escape.txt"}})}) {
        std::istringstream in(bytes);
        EXPECT_THROW(repo.installBundle(in), BundleInstallException);
    }
    // The directory did not exist before the installs, so its absence shows that no refused stream
    // left even an empty folder.
    EXPECT_FALSE(Poco::File(fw.dir.path("bundles")).exists()) << "nothing was written";
    EXPECT_FALSE(Poco::File(fw.dir.path("escape.txt")).exists());
}
