/*
 * Runs the built BundleCreator as a child process on specs written to a temporary directory, then
 * checks its exit code, its error text and the archives it leaves. The fixture supplies the
 * directory with two resource files, spec() wraps manifest elements and a file list into XML, and
 * runCreator starts the tool in a chosen working directory. Only the outside of the program is
 * seen, so option handling, path resolution and packing are tested together.
 */
#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/TempDir.h>

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/BundleArchive.h>
#include <Poco/OSP/BundleManifest.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

using Poco::OSP::BundleArchive;
using Poco::OSP::BundleManifest;

namespace {

struct RunResult
{
    int code;
    std::string err;
};

RunResult runCreator(std::vector<std::string> const& args, std::string const& workingDir)
{
    Poco::Pipe errPipe;
    // Only stderr gets a pipe, so the archive path printed on stdout is not captured.
    Poco::ProcessHandle handle =
        Poco::Process::launch(BUNDLECREATOR_PATH, args, workingDir, nullptr, nullptr, &errPipe);
    Poco::PipeInputStream errStream(errPipe);
    std::string err;
    // Reads to the end before waiting; a child that filled the pipe would otherwise block while
    // the test waits for its exit.
    Poco::StreamCopier::copyToString(errStream, err);
    return RunResult{handle.wait(), err};
}

// Both arguments go in unescaped: manifest must be whole elements ending in a newline, files a
// comma-separated list.
std::string spec(std::string const& manifest, std::string const& files)
{
    return "<bundlespec>\n  <manifest>\n" + manifest + "  </manifest>\n  <files>" + files +
           "</files>\n</bundlespec>\n";
}

std::string const workflowManifest = "    <name>Demo</name>\n"
                                     "    <symbolicName>com.example.autocreated.Demo</symbolicName>\n"
                                     "    <version>1.0.0</version>\n"
                                     "    <vendor></vendor>\n"
                                     "    <copyright></copyright>\n";

struct BundleCreator : ::testing::Test
{
    arvolt::testsupport::TempDir dir;

    // gtest calls this before each test, so a test may overwrite the files without affecting the
    // next.
    void SetUp() override
    {
        arvolt::testsupport::writeFile(dir.path("w.xml"), "<Workflow/>");
        arvolt::testsupport::writeFile(dir.path("extensions.xml"), "<extensions>\n</extensions>\n");
    }
};

} // namespace

TEST_F(BundleCreator, PacksAWorkflowBundleIntoTheOutputDirectory)
{
    arvolt::testsupport::writeFile(dir.path("Demo.bndlspec"),
                                   spec(workflowManifest, "w.xml, extensions.xml"));
    // The test does not make "out" itself, so the tool has to create the directory.
    RunResult run = runCreator({dir.path("Demo.bndlspec"), "--output-dir=out"}, dir.path());
    ASSERT_EQ(run.code, 0) << run.err;

    std::string const archivePath = dir.path("out/com.example.autocreated.Demo_1.0.0.bndl");
    BundleArchive archive = BundleArchive::fromFile(archivePath);
    EXPECT_EQ(archive.read("w.xml"), "<Workflow/>");
    EXPECT_EQ(archive.read("extensions.xml"), "<extensions>\n</extensions>\n");
    // Parsing the packed manifest back shows that its written form keeps the values, and that a
    // spec without an activator leaves both library fields empty.
    BundleManifest manifest = BundleManifest::parse(archive.read(BundleManifest::PATH));
    EXPECT_EQ(manifest.name, "Demo");
    EXPECT_EQ(manifest.symbolicName, "com.example.autocreated.Demo");
    EXPECT_EQ(manifest.version.toString(), "1.0.0");
    EXPECT_TRUE(manifest.activator.empty());
    EXPECT_TRUE(manifest.library.empty());

    // An existing archive is replaced.
    arvolt::testsupport::writeFile(dir.path("w.xml"), "<Workflow changed=\"1\"/>");
    // The absolute path names the same directory as the relative "out" before, so the second
    // archive meets the first one under the same name.
    ASSERT_EQ(runCreator({dir.path("Demo.bndlspec"), "--output-dir=" + dir.path("out")}, dir.path()).code, 0);
    EXPECT_EQ(BundleArchive::fromFile(archivePath).read("w.xml"), "<Workflow changed=\"1\"/>");
}

TEST_F(BundleCreator, WithoutOutputDirectoryWritesIntoTheWorkingDirectory)
{
    // The spec and working directories differ here: "../w.xml" is found only from the spec's
    // directory, while the archive must land in "cwd".
    arvolt::testsupport::writeFile(dir.path("spec/Demo.bndlspec"), spec(workflowManifest, "../w.xml"));
    Poco::File(dir.path("cwd")).createDirectories();
    RunResult run = runCreator({dir.path("spec/Demo.bndlspec")}, dir.path("cwd"));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(Poco::File(dir.path("cwd/com.example.autocreated.Demo_1.0.0.bndl")).exists());
}

TEST_F(BundleCreator, PacksALibraryWithItsActivatorAndDependencies)
{
    // The library is packed as plain bytes and not loaded, so text will do.
    arvolt::testsupport::writeFile(dir.path("build/libdemo.so"), "not really a library");
    arvolt::testsupport::writeFile(
        dir.path("Svc.bndlspec"),
        spec(
            "    <name>Demo</name>\n    <symbolicName>com.example.demo</symbolicName>\n"
            "    <version>2.7.1</version>\n"
            "    "
            "<dependency><symbolicName>com.example.base</symbolicName><version>2.7.0</version></dependency>\n"
            "    "
            "<activator><class>arvolt::DemoBundleActivator</class><library>build/libdemo.so</library></"
            "activator>\n",
            ""));
    // "." is taken from the spec's directory, which puts the archive beside Svc.bndlspec. The file
    // list is empty, so only the manifest and the library are packed.
    RunResult run = runCreator({dir.path("Svc.bndlspec"), "--output-dir=."}, dir.path());
    ASSERT_EQ(run.code, 0) << run.err;
    BundleArchive archive = BundleArchive::fromFile(dir.path("com.example.demo_2.7.1.bndl"));
    EXPECT_EQ(archive.read("lib/libdemo.so"), "not really a library");
    BundleManifest manifest = BundleManifest::parse(archive.read(BundleManifest::PATH));
    EXPECT_EQ(manifest.activator, "arvolt::DemoBundleActivator");
    // The directory "build/" is dropped and "lib/" put in front of the file name.
    EXPECT_EQ(manifest.library, "lib/libdemo.so");
    // Has to be an ASSERT, since the next lines index the first element.
    ASSERT_EQ(manifest.requirements.size(), 1u);
    EXPECT_EQ(manifest.requirements[0].symbolicName, "com.example.base");
    EXPECT_EQ(manifest.requirements[0].version.toString(), "2.7.0");
}

TEST_F(BundleCreator, ExitCodesTellUsageBundleSpecAndFileFailuresApart)
{
    auto const noName = "    <symbolicName>a.b</symbolicName>\n    <version>1.0.0</version>\n";
    // Has two parts where three are required; longVersion below has four and must fail as well.
    auto const badVersion =
        "    <name>A</name>\n    <symbolicName>a.b</symbolicName>\n    <version>1.0</version>\n";
    auto const longVersion =
        "    <name>A</name>\n    <symbolicName>a.b</symbolicName>\n    <version>1.0.0.1</version>\n";
    // The symbolic name goes into the archive's file name, so a path in it must be refused.
    auto const unsafeName =
        "    <name>A</name>\n    <symbolicName>../a</symbolicName>\n    <version>1.0.0</version>\n";
    // An activator needs both class and library; here the library is left out.
    auto const halfActivator =
        "    <name>A</name>\n    <symbolicName>a.b</symbolicName>\n    <version>1.0.0</version>\n"
        "    <activator><class>X</class></activator>\n";
    struct Case
    {
        std::string specText; // empty: no bundle spec file is written
        std::vector<std::string> extraArgs;
        int code;
    };
    // In the first case "extra" still fits the argument count and is refused as unknown. A clash
    // of names gives 2 because it is found before any resource is read, while missing.js gives 3
    // because the spec itself is valid.
    std::vector<Case> cases{
        {spec(workflowManifest, "w.xml"), {"--output-dir=out", "extra"}, 1},
        {spec(workflowManifest, "w.xml"), {"--outdir=out"}, 1},
        {"<bundlespec><manifest>", {}, 2},
        {"<other/>", {}, 2},
        {spec(noName, "w.xml"), {}, 2},
        {spec(badVersion, "w.xml"), {}, 2},
        {spec(longVersion, "w.xml"), {}, 2},
        {spec(unsafeName, "w.xml"), {}, 2},
        {spec(halfActivator, "w.xml"), {}, 2},
        {spec(workflowManifest, "w.xml,sub/w.xml"), {}, 2}, // two entries named w.xml
        {spec(workflowManifest, "w.xml,missing.js"), {}, 3},
        {"", {}, 3},
    };
    // Makes the second w.xml a real file, so that only the clash of names can fail that case.
    arvolt::testsupport::writeFile(dir.path("sub/w.xml"), "x");
    for (auto const& c : cases) {
        // Clears away the previous case's spec; otherwise the last case, which needs the file to
        // be absent, would find one.
        if (Poco::File(dir.path("A.bndlspec")).exists())
            Poco::File(dir.path("A.bndlspec")).remove();
        if (!c.specText.empty())
            arvolt::testsupport::writeFile(dir.path("A.bndlspec"), c.specText);
        std::vector<std::string> args{dir.path("A.bndlspec")};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        RunResult run = runCreator(args, dir.path());
        EXPECT_EQ(run.code, c.code) << c.specText;
        EXPECT_NE(run.err.find("BundleCreator: "), std::string::npos);
        // A failure prints a single line, so a second newline would mean extra output.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    // Without arguments argc is 1, which is a usage error.
    EXPECT_EQ(runCreator({}, dir.path()).code, 1);
    std::vector<std::string> left;
    Poco::File(dir.path()).list(left);
    // For "A.bndlspec" both searches give 1, and for "w.xml" both give npos. An archive or its
    // temporary file contains ".bndl" but not ".bndlspec", so the results differ and the check
    // fails.
    for (auto const& name : left)
        EXPECT_EQ(name.find(".bndl"), name.find(".bndlspec")) << "no archive or temporary file: " << name;
}
