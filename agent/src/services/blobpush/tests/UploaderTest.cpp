/*
 * Tests FileUploader without an agent: uploader() joins it to the fixture's options and status
 * recorder, uploadFile() fetches the storage URL from a local HTTP server, and the result is read
 * back from Azurite and compared with the source bytes. Azurite and the HTTP server are shared by
 * the suite, while options and recorded status are new for each test. Tests that need other
 * options set them before they call uploader(). The throttle test is pure arithmetic and runs
 * without Azurite.
 */
#include "BlobPushExceptions.h"
#include "FileUploader.h"
#include <arvolt/testsupport/Azurite.h>

#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/TempDir.h>
#include <rest/RestRequestException.h>

#include <Poco/Logger.h>
#include <Poco/Net/HTTPRequest.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using arvolt::testsupport::Azurite;
using arvolt::testsupport::CapturingHttpServer;
using file_transfer::FileUploader;

// Keeps the status samples; a hook may act on each.
class RecordedStatus : public file_transfer::TransferStatus
{
public:
    struct Entry
    {
        std::string alternativeName;
        int status;
        std::string message;
    };

    // Stores the sample before it calls the hook, which runs inside the upload and can therefore
    // cancel it between two blocks.
    void setRequestStatus(std::string const&, std::string const& alternativeName, std::string const&,
                          int status, std::string const& message) override
    {
        entries.push_back({alternativeName, status, message});
        if (hook) {
            hook(entries.back());
        }
    }

    // Gives the messages of all samples in order. That equals the progress, because the uploader
    // used directly reports nothing but status 3; start and end samples do not occur here.
    std::vector<std::string> progress() const
    {
        std::vector<std::string> messages;
        for (Entry const& entry : entries) {
            messages.push_back(entry.message);
        }
        return messages;
    }

    std::vector<Entry> entries;
    std::function<void(Entry const&)> hook;
};

std::string pattern(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The bytes run from the seed to the seed plus 60. With 'k', which is 107, they reach 167,
        // so values beyond ASCII are sent too.
        bytes[i] = static_cast<char>(seed + (i * 7 + i / 1000) % 61);
    }
    return bytes;
}

class UploaderAgainstAzurite : public ::testing::Test
{
protected:
    // Both objects are made together or not at all, so testing `azurite` in SetUp() covers the
    // announcement server as well.
    static void SetUpTestSuite()
    {
        if (Azurite::missing().empty()) {
            azurite = new Azurite;
            announcement = new CapturingHttpServer;
        }
    }
    static void TearDownTestSuite()
    {
        delete announcement;
        delete azurite;
        announcement = nullptr;
        azurite = nullptr;
    }

    void SetUp() override
    {
        if (!azurite) {
            GTEST_SKIP() << Azurite::missing();
        }
        // Set again for each test: the server is shared, and a test that made it answer 500 would
        // otherwise spoil the next one.
        announcement->answer(200, "{\"storageUrl\":\"" + azurite->storageUrl() + "\"}");
        options.announcementOptions.url =
            "http://127.0.0.1:" + std::to_string(announcement->port()) + "/announce";
        options.announcementOptions.securityContext.securityClass = "BasicAuth";
        options.storageOptions.securityContext.securityClass = "SharedAccessSignature";
        options.progressReport = true;
    }

    std::unique_ptr<FileUploader> uploader()
    {
        std::unique_ptr<FileUploader> made(new FileUploader(Poco::Logger::get("blobpush-uploader-test")));
        // Passes the addresses of fixture members, which outlive an uploader held by a test body.
        made->init(&options, "device-1", &status);
        return made;
    }

    std::string file(std::string const& name, std::string const& bytes)
    {
        std::string const path = dir.path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static Azurite* azurite;
    static CapturingHttpServer* announcement;
    file_transfer::ConfigOptions options;
    RecordedStatus status;
    arvolt::testsupport::TempDir dir;
};

Azurite* UploaderAgainstAzurite::azurite = nullptr;
CapturingHttpServer* UploaderAgainstAzurite::announcement = nullptr;

TEST_F(UploaderAgainstAzurite, CommittedBlobEqualsTheFile)
{
    struct Case
    {
        std::size_t size;
        std::vector<std::string> progress;
    };
    // The sizes lie around the block limit: empty, exactly one block, one byte more, and two and a
    // half blocks. Progress appears from the second block on, so 1000000 bytes give none, while
    // 1000001 give two samples, the second for a single byte.
    for (Case const& c :
         {Case{0, {}}, Case{1000000, {}}, Case{1000001, {"1000000/1000001", "1000001/1000001"}},
          Case{2500000, {"1000000/2500000", "2000000/2500000", "2500000/2500000"}}}) {
        SCOPED_TRACE(c.size);
        std::string const name = "size-" + std::to_string(c.size) + ".bin";
        std::string const bytes = pattern(c.size, 'A');
        // The recorder is shared by the rounds, so it is emptied before each upload.
        status.entries.clear();
        uploader()->uploadFile("project", file(name, bytes), "");
        EXPECT_EQ(azurite->blob(name), bytes);
        EXPECT_EQ(status.progress(), c.progress);
        for (RecordedStatus::Entry const& entry : status.entries) {
            EXPECT_EQ(entry.status, 3);
            EXPECT_EQ(entry.alternativeName, name);
        }
    }
}

TEST_F(UploaderAgainstAzurite, AStoppedTransferResumesWithTheMissingBlockOnly)
{
    std::string const bytes = pattern(2500000, 'a');
    std::string const path = file("resume.bin", bytes);
    std::unique_ptr<FileUploader> up = uploader();
    // Captures the uploader by reference, so it has to be the same object that runs the transfer.
    status.hook = [&](RecordedStatus::Entry const& entry) {
        if (entry.message == "2000000/2500000") {
            up->cancelUpload();
        }
    };
    try {
        up->uploadFile("project", path, "resumed name.bin");
        ADD_FAILURE() << "no exception";
    } catch (arvolt::TransferIncompleteException const& e) {
        // The two blocks already sent are counted in the text; the third is not begun.
        EXPECT_STREQ(e.what(), "Blob transfer incomplete. 2 chunks uploaded.");
    }
    EXPECT_THROW(azurite->blob("resumed name.bin"), std::exception);

    status.hook = nullptr;
    status.entries.clear();
    // The same uploader works again after a cancel, so the cancel holds for the running transfer
    // alone.
    up->uploadFile("project", path, "resumed name.bin");
    EXPECT_EQ(status.progress(), (std::vector<std::string>{"2500000/2500000"}));
    EXPECT_EQ(azurite->blob("resumed name.bin"), bytes);
}

TEST_F(UploaderAgainstAzurite, ForeignUncommittedBlocksAreNotResumed)
{
    std::string const bytes = pattern(2500000, 'k');
    // Two blocks as large as the uploader's own but with ids and content it did not make. If size
    // or number were enough to resume, the blob would start with these bytes.
    azurite->putBlock("foreign.bin", "YWJjZGVm", std::string(1000000, 'x'));
    azurite->putBlock("foreign.bin", "MDAwMDAw", std::string(1000000, 'y'));
    uploader()->uploadFile("project", file("local.bin", bytes), "foreign.bin");
    // Three samples mean that all three blocks were sent, against one in the resumed transfer
    // above.
    EXPECT_EQ(status.progress().size(), 3u);
    EXPECT_EQ(azurite->blob("foreign.bin"), bytes);
}

TEST_F(UploaderAgainstAzurite, Md5IsCheckedAndAccepted)
{
    options.storageOptions.validationType = file_transfer::ValidationType::MD5;
    // 700000 bytes become blocks of 300000, 300000 and 100000, so the digest is checked for
    // blocks; the 1000-byte file below covers an upload in one request.
    options.storageOptions.fileChunkSize = 300000;
    std::string const bytes = pattern(700000, '0');
    uploader()->uploadFile("project", file("md5.bin", bytes), "");
    EXPECT_EQ(azurite->blob("md5.bin"), bytes);
    std::string const small = pattern(1000, '0');
    uploader()->uploadFile("project", file("md5-small.bin", small), "");
    EXPECT_EQ(azurite->blob("md5-small.bin"), small);

    // The storage does check it: a wrong digest is refused.
    struct WrongDigest : file_transfer::PutFileRequest
    {
        using file_transfer::PutFileRequest::PutFileRequest;
        void updateHeaders(Poco::Net::HTTPRequest& request) override
        {
            // The base class goes first: set() replaces a header of the same name, so in the other
            // order its correct digest would win.
            file_transfer::PutFileRequest::updateHeaders(request);
            request.set("Content-MD5", "AAAAAAAAAAAAAAAAAAAAAA==");
        }
    } wrong(1000);
    try {
        wrong.execute(azurite->storageUrl(), file("wrong.bin", small), "wrong.bin", -1);
        ADD_FAILURE() << "no exception";
    } catch (rest::RestRequestException const& e) {
        EXPECT_EQ(e.status(), 400);
    }
}

TEST_F(UploaderAgainstAzurite, AFailedAnnouncementEndsTheTransfer)
{
    std::unique_ptr<FileUploader> up = uploader();
    announcement->answer(500, "down");
    // The type tells a failed announcement from a failed storage request.
    EXPECT_THROW(up->uploadFile("project", file("a.bin", "abc"), ""),
                 file_transfer::AnnouncementRequestException);
}

// The wait is the time a chunk may take at the given bytes per second, less the time already spent
// in microseconds. 1000000 bytes at 100000 per second may take 10000 ms; after 2000000
// microseconds 8000 remain, after 12000000 none. The division is in whole seconds: 1000000 /
// 300000 counts as 3, giving 3000 and not 3333. A throttle of 0 means no limit.
TEST(FileUploader, ThrottleWaitFollowsTheBudget)
{
    struct Case
    {
        std::uint32_t throttle;
        std::uint32_t chunkSize;
        std::int64_t elapsed;
        long wait;
    };
    for (Case const& c :
         {Case{0, 1000000, 0, 0}, Case{100000, 1000000, 2000000, 8000}, Case{100000, 1000000, 12000000, 0},
          Case{300000, 1000000, 0, 3000}, Case{300000, 1000000, 999, 2999}, Case{2000000, 1000000, 0, 0},
          // 1000 * 100000000 does not fit in 32 bits.
          Case{1000, 100000000, 0, 100000000}, Case{1, 4000000000u, 0, 4000000000000l}}) {
        SCOPED_TRACE(c.throttle);
        EXPECT_EQ(FileUploader::throttleWaitMilliseconds(c.throttle, c.chunkSize, c.elapsed), c.wait);
    }
}

} // namespace
