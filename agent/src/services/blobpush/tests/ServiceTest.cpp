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
#include <arvolt/testsupport/TempDir.h>

#include <Poco/Delegate.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::testsupport::Azurite;
using arvolt::testsupport::CapturingHttpServer;
using arvolt::utils::Version;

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

std::ostream& operator<<(std::ostream& out, Status const& s)
{
    return out << "{" << s.alternativeName << ", " << s.status << ", " << s.message << "}";
}

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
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
        if (Azurite::missing().empty()) {
            azurite = new Azurite;
        }
    }
    static void TearDownTestSuite()
    {
        delete azurite;
        azurite = nullptr;
    }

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
        requests = new HistoryStream(types->Get("BlobPush.RequestType").Get(Version(1, 0, 0)), 10);
        statuses = new HistoryStream(types->Get("BlobPush.RequestStatusType").Get(Version(1, 0, 0)), 100);
        agent->getStreamRepo()->add("push.request", requests);
        agent->getStreamRepo()->add("push.status", statuses);
        statuses->subscribe(arvolt::core::streamcore::StreamSubscription(
            arvolt::core::streamcore::Always(), Poco::delegate(this, &BlobPushService::onStatus)));
    }

    void TearDown() override
    {
        service.reset();
        if (agent) {
            agent->shutdown();
        }
    }

    void create(std::string const& announcementUrl = "", std::string const& retryInterval = "20")
    {
        std::string const url = announcementUrl.empty()
                                    ? "http://127.0.0.1:" + std::to_string(announcement.port()) + "/announce"
                                    : announcementUrl;
        service = agent->addServiceAndInit(
            "<Service Name=\"push\" Type=\"BlobPush\"><Name>push</Name><Type>BlobPush</Type>"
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

    void onStatus(arvolt::core::streamcore::SubscriptionArgs& args)
    {
        Sample const& s = args.sample;
        seen.push_back({s.GetString(s.EntryId("FileAlternativeName")), s.GetInt32(s.EntryId("Status"), 0),
                        s.GetString(s.EntryId("Message"))});
        if (hook) {
            hook(seen.back());
        }
    }

    void push(std::string const& path, std::string const& alternativeName)
    {
        Sample sample(requests->streamType());
        sample.Set(sample.EntryId("FilePath"), path);
        sample.Set(sample.EntryId("FileAlternativeName"), alternativeName);
        sample.Set(sample.EntryId("ProjectID"), "project-7");
        requests->pushNew(sample, CallerId());
    }

    void member(std::string const& name) { service->method(name).execute().synchronously(); }

    std::string file(std::string const& name, std::string const& bytes)
    {
        std::string const path = dir.path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static Azurite* azurite;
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
    std::string const bytes = pattern(2500000);
    push(file("scan.bin", bytes), "");
    EXPECT_EQ(seen, (std::vector<Status>{{"", 0, ""},
                                         {"scan.bin", 3, "1000000/2500000"},
                                         {"scan.bin", 3, "2000000/2500000"},
                                         {"scan.bin", 3, "2500000/2500000"},
                                         {"", 1, ""}}));
    EXPECT_EQ(azurite->blob("scan.bin"), bytes);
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
    EXPECT_TRUE(seen.empty());
    member("stop");
    try {
        push(file("a.bin", "abc"), "");
        ADD_FAILURE() << "no exception";
    } catch (std::exception const& e) {
        EXPECT_STREQ(e.what(), "Upload is disabled.");
    }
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
    EXPECT_EQ(seen, (std::vector<Status>{
                        {"resume.bin", 0, ""}, {"resume.bin", 3, "2500000/2500000"}, {"resume.bin", 1, ""}}));
    EXPECT_EQ(azurite->blob("resume.bin"), bytes);
}

TEST_F(BlobPushService, FailuresGiveStatusMinusOneAndReachThePusher)
{
    CapturingHttpServer storage;
    storage.answer(400, "<Error/>");
    announcement.answer(200, "{\"storageUrl\":\"http://127.0.0.1:" + std::to_string(storage.port()) +
                                 "/c/<blobname>?sig=secret\"}");
    create();
    EXPECT_ANY_THROW(push(file("bad.bin", "abc"), ""));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].status, -1);
    EXPECT_EQ(seen[1].message.find("secret"), std::string::npos);

    seen.clear();
    announcement.answer(500, "down");
    EXPECT_THROW(push(file("bad.bin", "abc"), ""), std::runtime_error);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].status, -1);
    EXPECT_FALSE(seen[1].message.empty());
}

} // namespace
