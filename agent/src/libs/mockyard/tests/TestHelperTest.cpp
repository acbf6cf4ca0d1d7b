/*
 * Covers helpers that other tests build on: handling files, pointing the root logger at a file,
 * deriving paths, running a program in a directory, and finding services and the client id in an
 * agent. File tests work in a temporary directory of their own. For the lookups, a fixture creates
 * a dummy agent, registers two service types in its factory and then adds services from XML. Those
 * lookups run both on a live agent and after its shutdown, when they find nothing or throw.
 */
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/mockyard/TempFile.h>
#include <arvolt/mockyard/TestHelper.h>
#include <arvolt/service/Factory.h>
#include <arvolt/service/Service.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/utils/VersionedCollection.h>

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <unistd.h>

// GCC 12 with -fsanitize=address warns of a maybe-uninitialized std::function inside libstdc++'s
// regex compiler (_Compiler::_M_assertion), a known false positive (GCC bug 105616).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#pragma GCC diagnostic pop

namespace {

namespace th = arvolt::testHelper;
using arvolt::testsupport::readFile;
using arvolt::testsupport::TempDir;

std::string executable()
{
    char buffer[4096];
    ssize_t const length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // Uses the returned length because readlink writes no terminating zero; a failure becomes an
    // empty string.
    return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

TEST(FileHelpers, CreateCheckAndDelete)
{
    TempDir dir;
    std::string const path = dir.path("a.txt");
    EXPECT_FALSE(th::fileExists(path));
    th::deleteFile(path); // a missing file is no error
    th::createFile(path, "first content");
    EXPECT_TRUE(th::fileExists(path));
    // The new text is shorter than the old one (6 against 13 characters), so a file that was not
    // truncated would show a remainder.
    th::createFile(path, "second");
    EXPECT_EQ(readFile(path), "second");
    th::deleteFile(path);
    EXPECT_FALSE(th::fileExists(path));
    // Neither helper creates a missing parent directory; both throw instead.
    EXPECT_ANY_THROW(th::createFile(dir.path("missing/a.txt"), "x"));
    EXPECT_ANY_THROW(th::temperFile(dir.path("missing/a.txt")));
}

TEST(FileHelpers, TamperingLeavesFiveZeroBytesAndTheMarker)
{
    TempDir dir;
    std::string const path = dir.path("data.bin");
    th::createFile(path, std::string(100, 'x'));
    EXPECT_EQ(th::temperFile(path), 0);
    std::string const content = readFile(path);
    // Five zero bytes and a marker of 32 characters make 37, so nothing is left of the original
    // 100 bytes.
    EXPECT_EQ(content.size(), 37u);
    // The zeros come from a counted string, since a literal that begins with a zero byte would be
    // read as empty.
    EXPECT_EQ(content, std::string(5, '\0') + "##$%#%#^#^##&#&# file tempered##");
}

TEST(FileHelpers, TempFileLivesAsLongAsTheObject)
{
    TempDir dir;
    std::string const path = dir.path("t.txt");
    {
        th::TempFile file(path, "hello");
        EXPECT_EQ(file.getPath(), path);
        EXPECT_TRUE(file.exists());
        EXPECT_EQ(readFile(path), "hello");
    }
    EXPECT_FALSE(th::fileExists(path));
    // Here the constructor throws, so no object exists whose destructor could delete anything.
    EXPECT_ANY_THROW(th::TempFile(dir.path("missing/t.txt"), "x"));
}

TEST(Logger, WritesThePatternIntoTheFileAtTheLevel)
{
    TempDir dir;
    Poco::Logger& root = Poco::Logger::get("");
    // Restores the root logger's channel and level afterwards.
    arvolt::testsupport::ScopedCapture restore(root);
    std::string const path = dir.path("test.log");
    // The helper changes the root logger itself and returns it, so the capture above must already
    // have saved the old channel and level.
    Poco::Logger& logger = th::getLogger(path, Poco::Message::PRIO_WARNING);
    EXPECT_EQ(&logger, &root);
    EXPECT_EQ(logger.getLevel(), Poco::Message::PRIO_WARNING);
    logger.information("not written");
    logger.warning("written");
    std::string const text = readFile(path);
    // The pattern has to match the whole text, so it also proves that the less severe information
    // message was not written.
    EXPECT_TRUE(std::regex_match(
        text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\] \[Warning\]: written\r?\n)")))
        << text;

    std::string const other = dir.path("other.log");
    // 7 is Poco's PRIO_DEBUG, so debug lines pass. The second call moves the root logger to the
    // new file.
    th::getLogger(other, 7).debug("debug line");
    EXPECT_NE(readFile(other).find("[Debug]: debug line"), std::string::npos);
    EXPECT_EQ(readFile(path), text) << "the earlier file gets nothing more";
}

TEST(Paths, DefaultDirectoryNames)
{
    EXPECT_EQ(th::getDefaultBundleDirectory(), "bundles");
    EXPECT_EQ(th::getDefaultCodeCacheDirectory(), "codeCache");
}

TEST(Paths, TestOutputPathLiesBesideTheExecutableAndIsCreatedOnRequest)
{
    Poco::Path const exe(executable());
    // For an executable /x/bin/foo this gives /x/bin/OutputPath/foo/. The base name drops an
    // extension, if there is one.
    Poco::Path const expected(exe.parent().toString() + "OutputPath/" + exe.getBaseName() + "/");
    Poco::File const outputRoot(exe.parent().toString() + "OutputPath");
    // Noted before the helper can create the directory. The test removes it with all its contents
    // afterwards, which must not happen to a directory that was there before.
    bool const existed = outputRoot.exists();

    EXPECT_EQ(th::getTestOutputPath(false).toString(), expected.toString());
    Poco::Path const created = th::getTestOutputPath(true);
    EXPECT_EQ(created.toString(), expected.toString());
    EXPECT_TRUE(Poco::File(created).isDirectory());
    if (!existed) {
        Poco::File(outputRoot).remove(true);
    }
}

TEST(Processes, CallShellRunsTheProgramDirectlyInTheDirectory)
{
    TempDir dir;
    // The script text reaches the shell as one argument: no second shell splits it.
    Poco::ProcessHandle handle = th::callShell("/bin/sh", {"-c", "pwd > where.txt; exit 7"}, dir.path());
    // The handle comes back for a process that may still be running. Waiting yields the script's
    // exit code 7 and ensures that the file is complete before it is read.
    EXPECT_EQ(handle.wait(), 7);
    // The script names the file by a relative path, so finding it here proves the working
    // directory, as does the output of pwd.
    EXPECT_EQ(readFile(dir.path("where.txt")), dir.path() + "\n");
}

// A service with nothing to do, registered under several type names.
class IdleService : public arvolt::Service
{
public:
    using arvolt::Service::Service;
};

class IdleCreator : public arvolt::ICreator<arvolt::Service>
{
public:
    arvolt::Service* create(Poco::Logger& logger) override { return new IdleService(logger); }
};

struct AgentLookupTest : ::testing::Test
{
    TempDir base;
    std::unique_ptr<arvolt::DummyArvolt> agent;

    void SetUp() override
    {
        // Both directories are made before the agent is constructed and carry the default names
        // checked above.
        Poco::File(base.path("bundles")).createDirectories();
        Poco::File(base.path("codeCache")).createDirectories();
        agent = std::make_unique<arvolt::DummyArvolt>(base.path("test"), base.path("agent.log"));
        for (std::string type : {"Idle", "Other"}) {
            // Indexing creates the slot for the type, and the reference lets the next statement
            // fill it. Both type names lead to the same class, so the type name of a service tells
            // which registration it came from.
            auto& creators = agent->getServiceFactory()->creators[type];
            creators =
                std::make_shared<arvolt::utils::VersionedCollection<arvolt::ICreator<arvolt::Service>>>();
            creators->collectionName = type;
            creators->Add(new IdleCreator, arvolt::utils::Version(1, 0, 0));
        }
    }

    void add(std::string const& name, std::string const& type)
    {
        // A fatal failure returns from this helper alone; the calling test carries on with its
        // next line.
        ASSERT_TRUE(agent->addServiceAndInit("<Service Name=\"" + name + "\" Type=\"" + type + "\"/>"));
    }
};

TEST_F(AgentLookupTest, FindsInstancesByNameAndByTypeInRepositoryOrder)
{
    add("first", "Idle");
    add("middle", "Other");
    // The two services of one type stand on either side of another type, so the checks cover both
    // the filtering and the order.
    add("last", "Idle");

    auto const byType = th::getServicesByType("Idle", agent->agent());
    ASSERT_EQ(byType.size(), 2u);
    EXPECT_EQ(byType[0].lock()->name(), "first");
    EXPECT_EQ(byType[1].lock()->name(), "last");
    // An unknown type gives an empty list, whereas an unknown name throws, as checked below.
    EXPECT_TRUE(th::getServicesByType("Nothing", agent->agent()).empty());

    auto const middle = th::getServicesByName("middle", agent->agent()).lock();
    // The lookup gives a weak pointer. Locking it keeps the service alive for the checks, and a
    // null result must stop the test before it is dereferenced.
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->typeName(), "Other");
    EXPECT_ANY_THROW(th::getServicesByName("absent", agent->agent()));

    EXPECT_EQ(th::getClientId(agent->agent()), agent->getUUID());
}

TEST_F(AgentLookupTest, AnAgentThatIsNotRunningHasNothingToFind)
{
    add("first", "Idle");
    agent->shutdown();
    // On an agent that is shut down the name lookup gives an expired pointer instead of throwing,
    // even though this service was added. Just the client id lookup throws, so callers have to
    // handle the cases differently.
    EXPECT_TRUE(th::getServicesByName("first", agent->agent()).expired());
    EXPECT_TRUE(th::getServicesByType("Idle", agent->agent()).empty());
    EXPECT_THROW(th::getClientId(agent->agent()), Poco::IllegalStateException);
}

} // namespace
