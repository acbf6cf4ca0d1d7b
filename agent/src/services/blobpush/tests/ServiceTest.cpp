/*
 * Drives the BlobPush service inside a real agent: a test pushes a sample into the request stream,
 * the service asks a local HTTP server for the storage URL, uploads the file to Azurite and
 * reports through the status stream, whose samples land in `seen`. The upload runs inside the
 * push, so a test can check `seen` right after it, and failures come out of it as exceptions.
 * Agent, streams and directory are new for each test, but Azurite is shared by the suite, so blobs
 * outlast the test that made them. A test has to call create() before push(), as SetUp() adds no
 * service.
 */
#include <arvolt/testsupport/Azurite.h>

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::testsupport::Azurite;
using arvolt::testsupport::CapturingHttpServer;
using arvolt::utils::Version;

// A status sample cut down to what the tests compare. The codes they expect are 0 for a started
// upload, 3 for progress, 1 for success, 2 for a stopped upload and -1 for a failure.
struct Status
{
    std::string alternativeName;
    int status;
    std::string message;
    bool operator==(Status const& o) const
    {
        return alternativeName == o.alternativeName && status == o.status && message == o.message;
    }
};

// Has to stay in the namespace of Status: gtest finds it there by argument-dependent lookup and
// prints readable values when a comparison fails.
std::ostream& operator<<(std::ostream& out, Status const& s)
{
    return out << "{" << s.alternativeName << ", " << s.status << ", " << s.message << "}";
}

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The second term keeps blocks apart. i * 13 alone repeats after 50 bytes, and 1000000 is
        // a multiple of 50, so all full blocks would be equal and a swapped pair would go
        // unnoticed. With it, byte 0 is 'A' and byte 1000000 is 'A' + 1023 % 50, which is 'X'.
        bytes[i] = static_cast<char>('A' + (i * 13 + i / 977) % 50);
    }
    return bytes;
}

// An agent with the blobpush bundle, its two streams and one instance "push" uploading to azurite.
class BlobPushService : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without Azurite the pointer stays null, and SetUp() then skips the tests with the reason
        // that missing() gives.
        if (Azurite::missing().empty()) {
            azurite = new Azurite;
        }
    }
    static void TearDownTestSuite()
    {
        delete azurite;
        azurite = nullptr;
    }

    // The order counts: the bundle is started before its stream types are looked up, and both
    // streams are in the repository before create() makes a service that refers to them by name.
    void SetUp() override
    {
        if (!azurite) {
            GTEST_SKIP() << Azurite::missing();
        }
        announcement.answer(200, "{\"storageUrl\":\"" + azurite->storageUrl() + "\"}");
        Poco::File(dir.path("bundles")).createDirectories();
        agent.reset(new arvolt::DummyArvolt(dir.path("agent"), dir.path("agent.log")));
        Poco::FileInputStream archive(BLOBPUSH_BUNDLE);
        agent->getBundleRepo()->installBundle(archive)->start();
        auto* types = agent->getStreamTypeRepo();
        // The fixture keeps plain pointers to the two streams for use in the tests and does not
        // delete them after handing them to the repository.
        requests = new HistoryStream(types->Get("BlobPush.RequestType").Get(Version(1, 0, 0)), 10);
        statuses = new HistoryStream(types->Get("BlobPush.RequestStatusType").Get(Version(1, 0, 0)), 100);
        agent->getStreamRepo()->add("push.request", requests);
        agent->getStreamRepo()->add("push.status", statuses);
        // Subscribed before a service exists, so the first status of the first upload is caught
        // too.
        statuses->subscribe(arvolt::core::streamcore::StreamSubscription(
            arvolt::core::streamcore::Always(), Poco::delegate(this, &BlobPushService::onStatus)));
    }

    // Runs after a skipped SetUp() as well, when there is no agent. The service reference goes
    // before the agent is shut down.
    void TearDown() override
    {
        service.reset();
        if (agent) {
            agent->shutdown();
        }
    }

    // An empty URL stands for the fixture's own announcement server. The retry interval is in
    // milliseconds, so the default keeps failing uploads short. A second call adds another
    // instance and makes `service` point to it, which is the one member() then acts on.
    void create(std::string const& announcementUrl = "", std::string const& retryInterval = "20",
                std::string const& name = "push")
    {
        std::string const url = announcementUrl.empty()
                                    ? "http://127.0.0.1:" + std::to_string(announcement.port()) + "/announce"
                                    : announcementUrl;
        service = agent->addServiceAndInit(
            "<Service Name=\"" + name + "\" Type=\"BlobPush\"><Name>" + name +
            "</Name><Type>BlobPush</Type>"
            "<RequestStream>push.request</RequestStream><RequestStatusStream>push.status</"
            "RequestStatusStream>"
            "<RetryInterval>" +
            retryInterval +
            "</RetryInterval><ProgressReport>true</ProgressReport>"
            "<AnnouncementOptions><Url>" +
            url +
            "</Url><SecurityContext><Class>BasicAuth</Class><Username>u</Username>"
            "<Password>p</Password></SecurityContext></AnnouncementOptions>"
            "<StorageOptions><SecurityContext><Class>SharedAccessSignature</Class>"
            "<CertificationAuthorityPath></CertificationAuthorityPath></SecurityContext></StorageOptions>"
            "</Service>");
        ASSERT_TRUE(service);
    }

    // Called in the middle of an upload, which lets a hook stop the service or change the file at
    // a chosen block. The hook gets a reference into `seen`: it must not use it after causing
    // another status, as push_back may move the entries.
    void onStatus(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        Sample const& s = args.sample;
        seen.push_back({s.GetString(s.EntryId("FileAlternativeName")), s.GetInt32(s.EntryId("Status"), 0),
                        s.GetString(s.EntryId("Message"))});
        if (hook) {
            hook(seen.back());
        }
    }

    // Returns when the upload has ended, or throws its failure. With an empty alternative name the
    // blob is named after the file.
    void push(std::string const& path, std::string const& alternativeName)
    {
        Sample sample(requests->streamType());
        sample.Set(sample.EntryId("FilePath"), path);
        sample.Set(sample.EntryId("FileAlternativeName"), alternativeName);
        sample.Set(sample.EntryId("ProjectID"), "project-7");
        requests->pushNew(sample, CallerId());
    }

    // Waits for the method to finish, so a stop or start has taken effect when the next line runs.
    void member(std::string const& name) { service->method(name).execute().synchronously(); }

    std::string file(std::string const& name, std::string const& bytes)
    {
        std::string const path = dir.path(name);
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is handed out.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static Azurite* azurite;
    // Declared before the agent and so destroyed after it: the agent keeps its directory and log
    // file in here. The same order keeps the announcement server alive longer than the agent.
    arvolt::testsupport::TempDir dir;
    CapturingHttpServer announcement;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::shared_ptr<arvolt::ServiceDescriptor> service;
    HistoryStream* requests = nullptr;
    HistoryStream* statuses = nullptr;
    std::vector<Status> seen;
    std::function<void(Status const&)> hook;
};

Azurite* BlobPushService::azurite = nullptr;

TEST_F(BlobPushService, UploadsInBlocksWithProgress)
{
    create();
    // Two and a half blocks of 1000000 bytes, so the last block is a short one.
    std::string const bytes = pattern(2500000);
    push(file("scan.bin", bytes), "");
    // The start and end samples repeat the alternative name as requested, here empty, while the
    // progress samples carry the name the blob really gets.
    EXPECT_EQ(seen, (std::vector<Status>{{"", 0, ""},
                                         {"scan.bin", 3, "1000000/2500000"},
                                         {"scan.bin", 3, "2000000/2500000"},
                                         {"scan.bin", 3, "2500000/2500000"},
                                         {"", 1, ""}}));
    EXPECT_EQ(azurite->blob("scan.bin"), bytes);
    // Fits into one block, so no progress is reported between start and end.
    std::string const small = pattern(1000);
    seen.clear();
    push(file("small.bin", small), "renamed small.bin");
    EXPECT_EQ(seen, (std::vector<Status>{{"renamed small.bin", 0, ""}, {"renamed small.bin", 1, ""}}));
    EXPECT_EQ(azurite->blob("renamed small.bin"), small);
}

TEST_F(BlobPushService, MissingFileAndStoppedUploads)
{
    create();
    push(dir.path("missing.bin"), "");
    // A file that does not exist is passed over: push() returns normally and no status is written.
    EXPECT_TRUE(seen.empty());
    member("stop");
    try {
        push(file("a.bin", "abc"), "");
        ADD_FAILURE() << "no exception";
    } catch (std::exception const& e) {
        EXPECT_STREQ(e.what(), "Upload is disabled.");
    }
    // A stopped service refuses before it writes a status or asks for a storage URL. The list of
    // announcements is empty for the missing file as well.
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(announcement.requests().empty());
    member("start");
    push(file("a.bin", "abc"), "");
    EXPECT_EQ(seen.back().status, 1);
}

TEST_F(BlobPushService, StopInterruptsAndStartResumes)
{
    // A retry wait of ten minutes: the failure comes at once only because the stop ends it.
    create("", "600000");
    std::string const bytes = pattern(2500000);
    std::string const path = file("resume.bin", bytes);
    // Stops after the second block has been reported, when two blocks lie uncommitted in the
    // storage and the third is still to come.
    hook = [&](Status const& s) {
        if (s.message == "2000000/2500000") {
            member("stop");
        }
    };
    EXPECT_ANY_THROW(push(path, "resume.bin"));
    EXPECT_EQ(seen.back(), (Status{"resume.bin", 2, ""}));
    hook = nullptr;
    seen.clear();
    member("start");
    push(path, "resume.bin");
    // Progress starts at the end of the file: the two blocks sent before the stop are found again,
    // so the remaining 500000 bytes are all that is sent.
    EXPECT_EQ(seen, (std::vector<Status>{
                        {"resume.bin", 0, ""}, {"resume.bin", 3, "2500000/2500000"}, {"resume.bin", 1, ""}}));
    EXPECT_EQ(azurite->blob("resume.bin"), bytes);
}

TEST_F(BlobPushService, FailuresGiveStatusMinusOneAndReachThePusher)
{
    CapturingHttpServer storage;
    storage.answer(400, "<Error/>");
    // Replaces the answer given in SetUp(), so the announcement still succeeds and the failure
    // comes from the storage server.
    announcement.answer(200, "{\"storageUrl\":\"http://127.0.0.1:" + std::to_string(storage.port()) +
                                 "/c/<blobname>?sig=secret\"}");
    create();
    EXPECT_ANY_THROW(push(file("bad.bin", "abc"), ""));
    // Fatal, because the next lines index the vector. Two entries also mean that the failure is
    // reported once, after the start.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].status, -1);
    // The query of the storage URL grants access to the storage, so it must not show up in a
    // status that other parts of the agent can read.
    EXPECT_EQ(seen[1].message.find("secret"), std::string::npos);

    seen.clear();
    // Now the step before fails: no storage URL is given out at all.
    announcement.answer(500, "down");
    EXPECT_THROW(push(file("bad.bin", "abc"), ""), std::runtime_error);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].status, -1);
    EXPECT_FALSE(seen[1].message.empty());
}

} // namespace

namespace {

TEST_F(BlobPushService, OnlyRegularFilesAreSentAndNothingElseIsAnnounced)
{
    create();
    std::string const regular = file("scan.bin", "bytes");
    std::string const folder = dir.path("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::string const fifo = dir.path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        std::string path;
        std::string blobName;
    };
    // The slash forms are separate cases because a path ending in a slash has to name a directory:
    // with "scan.bin/" even a regular file is refused.
    Case const cases[] = {
        {fifo, "fifo"}, {folder, "folder"}, {folder + "/", "folder-slash"}, {regular + "/", "file-slash"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        seen.clear();
        std::atomic<bool> returned{false};
        // On a thread of its own, since opening a FIFO for reading blocks until a writer comes and
        // would hang the test. An exception leaving the thread's function would end the process,
        // so it is caught here and the status is checked instead.
        std::thread pusher([&] {
            try {
                push(c.path, c.blobName);
            } catch (std::exception const&) {
                // The failure reaches the pusher after the retry wait.
            }
            returned = true;
        });
        bool const ended = arvolt::testsupport::waitUntil([&] { return returned.load(); });
        if (!ended) {
            // A reader blocked in opening the FIFO, as often as it opens it: a writer that comes and
            // goes releases it each time, so the test can end.
            arvolt::testsupport::waitUntil([&] {
                // With O_NONBLOCK this open fails at once when nobody reads the FIFO, so the
                // releasing side cannot block itself.
                int const writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ::close(writer);
                }
                return returned.load();
            });
        }
        // Has to come before `seen` is read: the pusher thread fills it, and the join makes its
        // writes visible here.
        pusher.join();
        EXPECT_TRUE(ended);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].status, 0);
        EXPECT_EQ(seen[1].status, -1);
        EXPECT_EQ(seen[1].message, "Access to file denied: " + c.path + ": not a regular file");
        EXPECT_THROW(azurite->blob(c.blobName), std::exception);
        // Looks for uncommitted blocks too, as a blob that was begun but not committed would not
        // be found by name.
        EXPECT_TRUE(azurite->uncommittedBlockSizes(c.blobName).empty());
    }
    EXPECT_TRUE(announcement.requests().empty());
}

TEST_F(BlobPushService, AFileTruncatedDuringItsUploadFailsAndNoEmptyBlockIsSent)
{
    create();
    // Truncated after the first of three blocks: below the next block's offset, right at it, and
    // inside the next block, so that the block after it has nothing left.
    for (off_t const length : {500000, 1000000, 1500000}) {
        SCOPED_TRACE(length);
        std::string const name = "cut-" + std::to_string(length) + ".bin";
        std::string const path = file(name, pattern(2500000));
        seen.clear();
        // The captures are local to this round, so the hook is taken off again before the round
        // ends.
        hook = [&](Status const& s) {
            if (s.message == "1000000/2500000") {
                ASSERT_EQ(::truncate(path.c_str(), length), 0);
            }
        };
        EXPECT_ANY_THROW(push(path, ""));
        hook = nullptr;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), (Status{"", -1, "The file " + path + " changed while it was sent"}));
        EXPECT_THROW(azurite->blob(name), std::exception);
        std::vector<std::uint64_t> const blocks = azurite->uncommittedBlockSizes(name);
        // The first block was sent before the cut and stays uncommitted, so an empty list would
        // mean that the loop below checks nothing.
        EXPECT_FALSE(blocks.empty());
        for (std::uint64_t const size : blocks) {
            EXPECT_GT(size, 0u);
        }
    }
}

TEST_F(BlobPushService, BasicAuthOverHttpIsWarnedOnceAtInit)
{
    // Set up before create(), because the warning is written while the service is initialized.
    arvolt::testsupport::ScopedCapture capture(*agent->getLogger(), Poco::Message::PRIO_WARNING);
    auto cleartextWarnings = [&] {
        std::vector<std::string> found;
        for (std::string const& text : capture.channel().texts(Poco::Message::PRIO_WARNING)) {
            if (text.find("unencrypted") != std::string::npos) {
                found.push_back(text);
            }
        }
        return found;
    };
    // No upload follows, so nothing has to listen at this address.
    create("https://127.0.0.1:1/announce", "20", "secure");
    EXPECT_TRUE(cleartextWarnings().empty());
    create();
    // Comparing the whole list shows that the warning comes once, for the second instance, and
    // names the host without user name or password.
    EXPECT_EQ(cleartextWarnings(),
              (std::vector<std::string>{"BlobPush push: the announcement URL is http://, so the BasicAuth "
                                        "password goes to 127.0.0.1 unencrypted"}));
}

TEST_F(BlobPushService, AnAnnouncementUrlWithoutSchemeFailsAtTheFirstUpload)
{
    create("127.0.0.1/announce");
    EXPECT_THROW(push(file("a.bin", "abc"), ""), std::exception);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].status, -1);
    // rfind with position 0 looks at the start of the text alone, so this is a test for a prefix.
    EXPECT_EQ(seen[1].message.rfind("Unsupported URL scheme", 0), 0u) << seen[1].message;
}

} // namespace
