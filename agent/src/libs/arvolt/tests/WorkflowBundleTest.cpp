/*
 * Tests how a workflow file becomes a loadable bundle, from name checks and the bundle spec
 * through temporary files and the packing program to the whole creation run. The lower parts are
 * tested alone first; the last fixture then calls WorkflowBundleApi and loads the result in the
 * bundle framework. Fixtures that watch for leftovers point TMPDIR at a directory of their own, so
 * whatever the code leaves there shows up in a listing. TMPDIR belongs to the whole process, so
 * the order in which fixture members are built and destroyed matters.
 */
#include <arvolt/testsupport/BundleFramework.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>

#include <arvolt/core/WorkflowBundleApi.h>
#include <arvolt/utils/RelativeToExe.h>
#include <arvolt/workflowbundle/WorkflowBndlspecCreator.h>
#include <arvolt/workflowbundle/WorkflowBundleCreatorInvoker.h>
#include <arvolt/workflowbundle/WorkflowBundleFileManager.h>
#include <arvolt/workflowbundle/WorkflowBundleNames.h>

#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/ExtensionPointService.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

using arvolt::testsupport::ScopedCapture;
using arvolt::testsupport::TempDir;

std::vector<std::string> entries(std::string const& directory)
{
    // The iterator gives bare names without "." and "..", in no promised order. Callers therefore
    // compare against an empty or one-element list; a longer expectation would need sorting first.
    std::vector<std::string> names;
    for (Poco::DirectoryIterator it(directory), end; it != end; ++it) {
        names.push_back(it.name());
    }
    return names;
}

// Points TMPDIR at a folder of the test's own, so a test can see everything the code leaves behind.
class ScopedTmpDir
{
public:
    explicit ScopedTmpDir(std::string const& path)
    {
        // The old value is copied before setenv, because the pointer from getenv may no longer be
        // valid once the variable changes.
        if (char const* old = std::getenv("TMPDIR")) {
            _old = std::make_unique<std::string>(old);
        }
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScopedTmpDir()
    {
        // A null _old means TMPDIR was not set at all, which differs from being set to an empty
        // string, so it is unset again. Nested objects work as long as they go in reverse order of
        // creation.
        if (_old) {
            setenv("TMPDIR", _old->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

private:
    std::unique_ptr<std::string> _old;
};

// Malformed text makes the parser throw, which fails the calling test. The returned AutoPtr owns
// the document, and elements taken from it are only borrowed, so callers keep the document in a
// variable while they use them.
Poco::AutoPtr<Poco::XML::Document> parse(std::string const& text)
{
    Poco::XML::DOMParser parser;
    return parser.parseString(text);
}

// An absent child yields a marker instead of an empty string. That way a check such as
// childText(manifest, "vendor") == "" passes only if the element exists and is empty.
std::string childText(Poco::XML::Element* parent, std::string const& name)
{
    Poco::XML::Element* child = parent->getChildElement(name);
    return child ? child->innerText() : "<missing " + name + ">";
}

// Runs tables of accepted and refused strings through both checks. The message joins a fixed
// prefix and the value with no separator, so "1abc" gives "Invalid bundle name1abc" and the empty
// string gives the prefix alone. "Demo\n" is in the table because a pattern that only searches up
// to the end of a line could let the final newline pass.
TEST(WorkflowBundleNames, NameAndVersionMustMatchAsAWhole)
{
    struct Case
    {
        std::string name;
        bool accepted;
    };
    for (Case const& c : std::vector<Case>{{"Demo", true},
                                           {"_start", true},
                                           {"[x", true},
                                           {"a1_b2", true},
                                           {"Z", true},
                                           {"1abc", false},
                                           {"", false},
                                           {"a-b", false},
                                           {"a b", false},
                                           {"Demo\n", false},
                                           {"x/y", false}}) {
        if (c.accepted) {
            EXPECT_NO_THROW(arvolt::checkNameRegex(c.name)) << c.name;
            continue;
        }
        try {
            arvolt::checkNameRegex(c.name);
            // A non-fatal failure lets the loop go on, so one wrongly accepted value doesn't hide
            // the results of the rest.
            ADD_FAILURE() << "accepted " << c.name;
        } catch (std::logic_error const& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid bundle name" + c.name);
        }
    }
    // Here the name field carries a version. Exactly three groups of digits pass: leading zeros
    // are fine as in "01.2.3", while a fourth group, a missing group or a trailing space is
    // refused.
    for (Case const& c : std::vector<Case>{{"1.0.0", true},
                                           {"01.2.3", true},
                                           {"10.20.300", true},
                                           {"1.2.3.4", false},
                                           {"1.2", false},
                                           {"", false},
                                           {"a.b.c", false},
                                           {"1.2.3 ", false}}) {
        if (c.accepted) {
            EXPECT_NO_THROW(arvolt::checkVersionRegex(c.name)) << c.name;
            continue;
        }
        try {
            arvolt::checkVersionRegex(c.name);
            ADD_FAILURE() << "accepted " << c.name;
        } catch (std::logic_error const& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid version format" + c.name);
        }
    }
}

// A trailing slash on the directory makes no difference: both forms give a single separator.
TEST(WorkflowBundleNames, ConcatenateReadsTheFirstPartAsADirectory)
{
    EXPECT_EQ(arvolt::concatenate("/tmp/a", "x.xml"), "/tmp/a/x.xml");
    EXPECT_EQ(arvolt::concatenate("/tmp/a/", "x.xml"), "/tmp/a/x.xml");
}

TEST(WorkflowBndlspecCreator, WritesManifestDependenciesAndFilesWithoutDeclaration)
{
    arvolt::WorkflowBndlspecCreator spec;
    spec.setName("Demo");
    spec.setSymbolicName("com.brantel.arvolt.autocreated.Demo");
    spec.setVersion("1.0.0");
    spec.addFile("w.xml");
    spec.addFile("extensions.xml");
    spec.addDependency("com.example.a", "1.2.3");
    spec.addDependency("com.example.<b>", "2.0.0");

    // Dumping twice shows that dump leaves the spec's state alone; a dump that used up or added to
    // its lists would give a different second text.
    std::ostringstream first;
    spec.dump(first);
    std::ostringstream second;
    spec.dump(second);
    EXPECT_EQ(first.str(), second.str());
    // Searching backwards from position 0 can match only at the very start, so the result is 0 for
    // a prefix and npos otherwise. A leading XML declaration would make this fail.
    EXPECT_EQ(first.str().rfind("<bundlespec>", 0), 0u) << first.str();

    auto document = parse(first.str());
    Poco::XML::Element* root = document->documentElement();
    ASSERT_EQ(root->nodeName(), "bundlespec");
    Poco::XML::Element* manifest = root->getChildElement("manifest");
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(childText(manifest, "name"), "Demo");
    EXPECT_EQ(childText(manifest, "symbolicName"), "com.brantel.arvolt.autocreated.Demo");
    EXPECT_EQ(childText(manifest, "version"), "1.0.0");
    EXPECT_EQ(childText(manifest, "vendor"), "");
    EXPECT_EQ(childText(manifest, "copyright"), "");
    Poco::AutoPtr<Poco::XML::NodeList> dependencies = manifest->getElementsByTagName("dependency");
    ASSERT_EQ(dependencies->length(), 2u);
    // The second dependency has markup characters in its name. Getting "com.example.<b>" back from
    // the parser proves they were escaped, since a raw "<b>" would have opened an element and
    // broken the document.
    auto* dependency = static_cast<Poco::XML::Element*>(dependencies->item(1));
    EXPECT_EQ(childText(dependency, "symbolicName"), "com.example.<b>");
    EXPECT_EQ(childText(dependency, "version"), "2.0.0");
    EXPECT_EQ(childText(root, "files"), "w.xml,extensions.xml");

    // Fields come in their fixed order, dependencies after them.
    std::vector<std::string> order;
    // Whitespace between elements is parsed as text nodes, so only element nodes are collected for
    // the comparison.
    for (Poco::XML::Node* n = manifest->firstChild(); n; n = n->nextSibling()) {
        if (n->nodeType() == Poco::XML::Node::ELEMENT_NODE) {
            order.push_back(n->nodeName());
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"name", "symbolicName", "version", "vendor", "copyright",
                                               "dependency", "dependency"}));
}

struct FileManagerTest : ::testing::Test
{
    TempDir dir;
    // Must follow dir, whose path it uses. Destruction runs the other way round, so TMPDIR is
    // restored before the directory it names is removed.
    ScopedTmpDir tmp{dir.path()};
    Poco::Logger& logger = Poco::Logger::get("WorkflowBundleTest.files");
    ScopedCapture capture{logger};
};

// Two managers live side by side in the inner block, and their destructors run at its end. The
// outer checks then see only what survives them, which is why tempDir is declared outside the
// block.
TEST_F(FileManagerTest, MakesAFreshPrivateDirectoryAndRemovesItWithItsFiles)
{
    std::string tempDir;
    {
        arvolt::WorkflowBundleFileManager first(logger);
        arvolt::WorkflowBundleFileManager second(logger);
        tempDir = first.tempDir();
        EXPECT_NE(first.tempDir(), second.tempDir());
        // The parent of a path without a trailing slash is its folder, written with one. The check
        // thus shows both that the new directory lies directly in TMPDIR and that tempDir() has no
        // slash at its end.
        EXPECT_EQ(Poco::Path(tempDir).parent().toString(), dir.path() + "/");
        struct stat info
        {
        };
        ASSERT_EQ(stat(tempDir.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the file type bits and keeps the permissions: read, write and search for
        // the owner, nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // The length of 3 is given because the string would otherwise end at the NUL. Reading back
        // all three bytes shows that createFile copies the stream as binary data.
        std::istringstream content(std::string("a\0b", 3));
        std::string const created = first.createFile("made.txt", content);
        EXPECT_EQ(created, tempDir + "/made.txt");
        EXPECT_EQ(arvolt::testsupport::readFile(created), std::string("a\0b", 3));

        arvolt::testsupport::writeFile(dir.path("source.xml"), "<Workflow/>");
        std::string const copied = first.copyFile(dir.path("source.xml"), "copy.xml");
        EXPECT_EQ(copied, tempDir + "/copy.xml");
        EXPECT_EQ(arvolt::testsupport::readFile(copied), "<Workflow/>");
    }
    EXPECT_FALSE(Poco::File(tempDir).exists());
    // Both private directories are gone, with the two files made in the first. source.xml remains,
    // so copyFile neither moves its source nor has it cleaned up later.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"source.xml"});
    EXPECT_TRUE(capture.channel().messages().empty());
}

// With false the manager touches no disk and tempDir() is empty; with true it acts like the
// one-argument form used above.
TEST_F(FileManagerTest, TheTwoArgumentFormMakesTheDirectoryOnlyOnRequest)
{
    arvolt::WorkflowBundleFileManager none(logger, false);
    EXPECT_TRUE(none.tempDir().empty());
    EXPECT_TRUE(entries(dir.path()).empty());
    arvolt::WorkflowBundleFileManager some(logger, true);
    EXPECT_FALSE(some.tempDir().empty());
}

TEST_F(FileManagerTest, ReadableMeansAnExistingRegularFile)
{
    arvolt::WorkflowBundleFileManager files(logger, false);
    arvolt::testsupport::writeFile(dir.path("w.xml"), "x");
    EXPECT_TRUE(files.isFileReadable(dir.path("w.xml")));
    EXPECT_FALSE(files.isFileReadable(dir.path("missing.xml")));
    // Called without a name, dir.path() is the directory itself: it exists, but is not a regular
    // file.
    EXPECT_FALSE(files.isFileReadable(dir.path()));
}

// Deletes the directory behind the manager's back, so the removal in its destructor fails at the
// end of the block. An exception leaving a destructor would end the process, so the failure may
// only be logged. The system's own text after "error:" varies, hence the prefix comparison.
TEST_F(FileManagerTest, ADirectoryGoneBeforeRemovalIsLoggedNotThrown)
{
    std::string tempDir;
    {
        arvolt::WorkflowBundleFileManager files(logger);
        tempDir = files.tempDir();
        Poco::File(tempDir).remove(true);
    }
    auto const errors = capture.channel().texts(Poco::Message::PRIO_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Cannot delete directory '" + tempDir + "' error:", 0), 0u) << errors[0];
}

TEST_F(FileManagerTest, ADirectoryThatCannotBeMadeIsLoggedAndThrown)
{
    // Hides the fixture's TMPDIR with a folder that doesn't exist, so the constructor can't make
    // its directory. This object goes first at the end of the test and puts the fixture's value
    // back.
    ScopedTmpDir missing(dir.path("no/such/folder"));
    EXPECT_THROW(arvolt::WorkflowBundleFileManager files(logger), Poco::FileException);
    auto const errors = capture.channel().texts(Poco::Message::PRIO_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // The directory's own name is not predictable, so the message is checked in two pieces, up to
    // the parent folder and from the closing quote.
    std::string const start = "Cannot create directory '" + dir.path("no/such/folder/");
    EXPECT_EQ(errors[0].rfind(start, 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("' error:"), std::string::npos) << errors[0];
}

struct InvokerTest : ::testing::Test
{
    TempDir dir;

    // A stand-in packing program that records its working directory and arguments, then exits.
    std::string script(int exitCode)
    {
        std::string const path = dir.path("fake-creator.sh");
        // The first redirection truncates run.txt and the later ones append, so each run leaves
        // only its own record. Quoting "$@" keeps an argument with spaces on one line, which lets
        // a test see where arguments begin and end.
        arvolt::testsupport::writeFile(
            path, "#!/bin/sh\npwd > \"" + dir.path("run.txt") + "\"\nfor a in \"$@\"; do echo \"$a\" >> \"" +
                      dir.path("run.txt") + "\"; done\nexit " + std::to_string(exitCode) + "\n");
        // Without the execute permission the invoker would refuse the program before starting it.
        Poco::File(path).setExecutable(true);
        return path;
    }

    // Puts the spec in a subfolder, so its directory differs from both the script's folder and the
    // test's own working directory. The script never reads the spec, so a bare root element will
    // do.
    std::string specIn(std::string const& folder)
    {
        Poco::File(dir.path(folder)).createDirectories();
        std::string const spec = dir.path(folder + "/Demo.bndlspec");
        arvolt::testsupport::writeFile(spec, "<bundlespec/>");
        return spec;
    }
};

// The record must read: the spec's folder, the spec path, then the output option. The space in
// "out dir" shows that the option travels as one argument and isn't split by a shell.
TEST_F(InvokerTest, RunsTheProgramInTheBundleSpecFilesDirectory)
{
    std::string const spec = specIn("work");
    arvolt::WorkflowBundleCreatorInvoker invoker(script(0));
    invoker.create(spec, dir.path("out dir"));
    EXPECT_EQ(arvolt::testsupport::readFile(dir.path("run.txt")),
              dir.path("work") + "\n" + spec + "\n--output-dir=" + dir.path("out dir") + "\n");

    // An empty output directory leaves the option out altogether, so no "--output-dir=" with an
    // empty value is passed.
    invoker.create(spec, "");
    EXPECT_EQ(arvolt::testsupport::readFile(dir.path("run.txt")), dir.path("work") + "\n" + spec + "\n");
    EXPECT_EQ(invoker.createArgument("key", "a=b"), "--key=a=b");
}

// A program that ran and failed gives a std::runtime_error whose text is the command line joined
// by spaces plus the exit code, here 3.
TEST_F(InvokerTest, ANonZeroExitGivesTheCommandLineAndCode)
{
    std::string const spec = specIn("work");
    std::string const program = script(3);
    arvolt::WorkflowBundleCreatorInvoker invoker(program);
    try {
        invoker.create(spec, "/some/out");
        FAIL() << "no exception";
    } catch (std::runtime_error const& e) {
        EXPECT_EQ(std::string(e.what()),
                  program + " " + spec + " --output-dir=/some/out exited. Error code: 3");
    }
}

// Covers a path that doesn't exist and a file without execute permission. Both give
// std::logic_error, unlike the runtime_error of a failed run. The plain script would exit with 0,
// so if it were started create would return normally and the test would fail.
TEST_F(InvokerTest, AMissingOrNonExecutableProgramIsRefusedBeforeRunning)
{
    std::string const spec = specIn("work");
    std::string const plain = dir.path("plain");
    arvolt::testsupport::writeFile(plain, "#!/bin/sh\nexit 0\n");
    Poco::File(plain).setExecutable(false);
    for (std::string const& program : {dir.path("missing"), plain}) {
        arvolt::WorkflowBundleCreatorInvoker invoker(program);
        try {
            invoker.create(spec, "");
            ADD_FAILURE() << "ran " << program;
        } catch (std::logic_error const& e) {
            EXPECT_EQ(std::string(e.what()), "BundleCreator binary path invalid");
        }
    }
}

// Runs the whole creation with the real packing program beside the test executable and loads the
// result with the bundle framework.
struct WorkflowBundleApiTest : ::testing::Test
{
    // Inputs and bundles go in work and temporary files in tmp. Keeping them apart means that tmp
    // must be empty after each call, whatever the test itself has written.
    TempDir work;
    TempDir tmp;
    arvolt::testsupport::BundleFramework framework;
    ScopedTmpDir tmpEnv{tmp.path()}; // last, so the fixture's own folders lie elsewhere

    std::string workflow(std::string const& fileName, std::string const& content)
    {
        std::string const path = work.path(fileName);
        arvolt::testsupport::writeFile(path, content);
        return path;
    }
};

class RecordingPoint : public Poco::OSP::ExtensionPoint
{
public:
    std::vector<std::string> scripts;
    void handleExtension(Poco::AutoPtr<Poco::OSP::Bundle>, Poco::XML::Element* element) override
    {
        scripts.push_back(element->getAttribute("script"));
    }
    // Does nothing, so the recorded scripts stay readable after the bundle has stopped.
    void removeExtension(Poco::AutoPtr<Poco::OSP::Bundle>, Poco::XML::Element*) override {}
};

TEST_F(WorkflowBundleApiTest, CreatesABundleTheFrameworkLoadsAndLeavesNothingBehind)
{
    // The explicit length carries the string past its embedded NUL. With the 0xff byte, which is
    // not valid UTF-8, it shows that the content is packed as bytes and not as text.
    std::string const content = std::string("<Workflow>\0binary\xff</Workflow>", 28);
    // The second name needs escaping inside an XML attribute, yet must come back unchanged both as
    // the script attribute and as a resource name.
    for (std::string const& fileName : {std::string("w.xml"), std::string("we\"ird <&> 'name'.xml")}) {
        SCOPED_TRACE(fileName);
        std::string const file = workflow(fileName, content);
        std::string const out = work.path("out");
        std::string const result = arvolt::core::WorkflowBundleApi().create(out, file, "Demo", "1.0.0");
        EXPECT_EQ(result, "com.brantel.arvolt.autocreated.Demo_1.0.0.bndl");
        EXPECT_TRUE(entries(tmp.path()).empty());

        // The service gets the loader's events and the point is registered before the bundle
        // starts, because the start is what brings the extension to handleExtension. Each pass has
        // a fresh point, so its list holds one name.
        Poco::OSP::ExtensionPointService::Ptr extensions(
            new Poco::OSP::ExtensionPointService(framework.loader.events()));
        Poco::AutoPtr<RecordingPoint> point(new RecordingPoint);
        extensions->registerExtensionPoint(Poco::OSP::Bundle::Ptr(), "com.brantel.arvolt.workflow-engine",
                                           point);

        // create returns only the file name, so the output folder is put in front of it.
        Poco::OSP::Bundle::Ptr bundle = framework.loader.loadBundle(out + "/" + result);
        EXPECT_EQ(bundle->name(), "Demo");
        EXPECT_EQ(bundle->symbolicName(), "com.brantel.arvolt.autocreated.Demo");
        EXPECT_EQ(bundle->version().toString(), "1.0.0");
        bundle->start();
        EXPECT_EQ(point->scripts, std::vector<std::string>{fileName});
        std::unique_ptr<std::istream> script(bundle->getResource(fileName));
        ASSERT_TRUE(script);
        std::string read((std::istreambuf_iterator<char>(*script)), std::istreambuf_iterator<char>());
        EXPECT_EQ(read, content);

        std::unique_ptr<std::istream> extensionsXml(bundle->getResource("extensions.xml"));
        ASSERT_TRUE(extensionsXml);
        std::string xml((std::istreambuf_iterator<char>(*extensionsXml)), std::istreambuf_iterator<char>());
        auto document = parse(xml);
        Poco::AutoPtr<Poco::XML::NodeList> all = document->getElementsByTagName("extension");
        ASSERT_EQ(all->length(), 1u);
        Poco::AutoPtr<Poco::XML::NodeList> children = document->documentElement()->childNodes();
        EXPECT_EQ(children->length(), 3u) << xml; // blank, element, blank
        // Counts the line ends of the opening tag, the extension and the closing tag. Neither
        // workflow file name contains a newline, so the number is the same in both passes.
        EXPECT_EQ(std::count(xml.begin(), xml.end(), '\n'), 3) << xml;
        EXPECT_EQ(
            xml.rfind("<extensions>\n    <extension point=\"com.brantel.arvolt.workflow-engine\" script=", 0),
            0u)
            << xml;

        // The next pass creates and loads a bundle with the same symbolic name at the same path,
        // so this one is stopped and unloaded before its file is deleted.
        bundle->stop();
        framework.loader.unloadBundle(bundle);
        Poco::File(out).remove(true);
    }
}

TEST_F(WorkflowBundleApiTest, APackingFailureGivesTheCommandLineAndCodeAndLeavesNothingBehind)
{
    std::string const file = workflow("w.xml", "<Workflow/>");
    // A regular file stands where a folder is needed, so "blocker/out" can't be created and the
    // packing program itself fails, after the earlier checks have passed.
    arvolt::testsupport::writeFile(work.path("blocker"), "a file where the output folder should go");
    std::string const out = work.path("blocker/out");
    try {
        arvolt::core::WorkflowBundleApi().create(out, file, "Demo", "1.0.0");
        FAIL() << "no exception";
    } catch (std::runtime_error const& e) {
        // The working directory's name is random: "workflowbundle-" and six characters.
        std::string const text = e.what();
        std::string const head =
            arvolt::relativeToExe("BundleCreator") + " " + tmp.path() + "/workflowbundle-";
        std::string const tail = "/Demo.bndlspec --output-dir=" + out + " exited. Error code: 3";
        // Start, end and total length together pin the whole message except for the six random
        // characters between them.
        EXPECT_EQ(text.size(), head.size() + 6 + tail.size()) << text;
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        // The min keeps the subtraction from wrapping round when the text is shorter than the
        // tail; the comparison then simply fails instead of substr throwing.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
    }
    EXPECT_TRUE(entries(tmp.path()).empty());
}

// Rows with several bad values show the order of the checks. The first has a bad file, name and
// version but reports the file; the third has a bad name and version and reports the name. The
// last two use valid files called extensions.xml and Demo.bndlspec, names that the bundle's own
// generated files take, and are refused as workflow files.
TEST_F(WorkflowBundleApiTest, BadInputsAreRefusedInOrderAndLeaveNothingBehind)
{
    std::string const file = workflow("w.xml", "<Workflow/>");
    std::string const clash = workflow("extensions.xml", "<Workflow/>");
    std::string const specClash = workflow("Demo.bndlspec", "<Workflow/>");
    struct Case
    {
        std::string workflow, name, version, message;
    };
    for (Case const& c : std::vector<Case>{
             {work.path("missing.xml"), "9bad", "x", "Invalid workflow file" + work.path("missing.xml")},
             {work.path(), "Demo", "1.0.0", "Invalid workflow file" + work.path()},
             {file, "9bad", "x", "Invalid bundle name9bad"},
             {file, "Demo", "1.0", "Invalid version format1.0"},
             {clash, "Demo", "1.0.0", "Invalid workflow file" + clash},
             {specClash, "Demo", "1.0.0", "Invalid workflow file" + specClash},
         }) {
        try {
            arvolt::core::WorkflowBundleApi().create(work.path("out"), c.workflow, c.name, c.version);
            ADD_FAILURE() << "accepted " << c.message;
        } catch (std::logic_error const& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_TRUE(entries(tmp.path()).empty());
    }
    // No refused call got as far as making the output folder.
    EXPECT_FALSE(Poco::File(work.path("out")).exists());
}

// Unlike the refusals above, this is a Poco exception and not a std::logic_error, so a caller that
// catches only the latter won't see it.
TEST_F(WorkflowBundleApiTest, AnEmptyWorkflowPathFailsInPocoFile)
{
    // The readability check asks Poco::File, which refuses an empty path outright.
    EXPECT_THROW(arvolt::core::WorkflowBundleApi().create(work.path("out"), "", "Demo", "1.0.0"),
                 Poco::AssertionViolationException);
    EXPECT_TRUE(entries(tmp.path()).empty());
    EXPECT_FALSE(Poco::File(work.path("out")).exists());
}

// With an empty output directory the packer chooses where to write, and the result is still the
// plain file name. The version is used as given: "01.2.3" keeps its zero.
TEST_F(WorkflowBundleApiTest, TheNameIsReturnedAlsoWhenThePackerWritesElsewhere)
{
    std::string const file = workflow("w.xml", "<Workflow/>");
    EXPECT_EQ(arvolt::core::WorkflowBundleApi().create("", file, "_Other", "01.2.3"),
              "com.brantel.arvolt.autocreated._Other_01.2.3.bndl");
    EXPECT_TRUE(entries(tmp.path()).empty());
}

} // namespace
