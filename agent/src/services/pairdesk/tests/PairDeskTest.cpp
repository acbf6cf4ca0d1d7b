/*
 * Exercises the pairing service inside a running DummyArvolt agent, from the XML configuration
 * through method calls to the requests sent and the samples published. Fixture tests build a
 * service named pd with create, run its methods by name with call, and read the info stream with
 * published. The ordinary tests talk to a recording TLS server shared by the suite, while those at
 * the end use a HostilePeer that follows a list of plays. Polls run on another thread, so a test
 * waits for a condition before it checks what a poll did.
 */
#include "PairingProcessHandler.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/CapturingHttpServer.h>
#include <arvolt/testsupport/HostilePeer.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/StreamCopier.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::testsupport::HostilePeer;
using arvolt::testsupport::TestHttpServers;
using arvolt::utils::Version;

namespace {

// The methodResult sample of one call, unpacked so that tests can compare plain values.
struct Result
{
    bool status;
    unsigned code;
    std::string message;
};

// A session answer as the pairing service would give it. weak must equal the configured "weak-1"
// for a start to succeed. The two expiration members are left out, so they read as empty text.
std::string answer(std::string const& status, std::string const& weak = "weak-1")
{
    return "{\"createdAt\":\"t1\",\"deviceDomain\":\"dom\",\"deviceName\":\"dev\",\"devicePassword\":\"pw-"
           "s3cret\","
           "\"pairingStatus\":\"" +
           status + "\",\"strongPairingCode\":\"strong-9\",\"weakPairingCode\":\"" + weak + "\"}";
}

// A running agent with the pairdesk bundle and the mutual TLS server of the test CA.
class PairDeskTest : public ::testing::Test
{
protected:
    // The servers live as long as the suite and are shared by its tests; what one test leaves
    // behind is cleared by the reset in SetUp.
    static void SetUpTestSuite() { servers = new TestHttpServers(); }
    static void TearDownTestSuite()
    {
        delete servers;
        servers = nullptr;
    }

    void SetUp() override
    {
        // Sets the answer to later requests and empties the record of earlier ones, so a test can
        // count requests from zero.
        servers->reset(200, answer("active"));
        base.createDirectories();
        Poco::File(base.path() + "/bundles").createDirectories();
        Poco::File(base.path() + "/codeCache").createDirectories();
        agent.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
        Poco::FileInputStream archive(PAIRDESK_BUNDLE);
        // The bundle is started before a test calls create, which needs the PairDesk service type
        // and its stream types.
        agent->getBundleRepo()->installBundle(archive)->start();
    }

    void TearDown() override
    {
        // The test's hold on the service is dropped before the agent shuts down.
        service.reset();
        agent->shutdown();
    }

    arvolt::ServiceArgs args()
    {
        return arvolt::ServiceArgs{{},
                                   agent->getStreamRepo(),
                                   agent->getStreamTypeRepo(),
                                   agent->getBundleRepo(),
                                   agent->getServiceRepo(),
                                   agent->getServiceFactory(),
                                   agent->getLogger()};
    }

    // The endpoint is the mutual TLS server unless another port is given.
    static std::string options(std::string const& interval = "3600", std::string const& extra = "",
                               std::uint16_t port = 0)
    {
        // The security context names the test client's certificate and key, so the server can ask
        // for a client certificate. An interval of 3600 leaves just the immediate first poll
        // within a test's lifetime; tests that need repeated polls pass "1".
        auto const& c = servers->certificates;
        return "<OnBoardingOptions><DeviceName>dev</DeviceName><OnBoardingURI>127.0.0.1:" +
               std::to_string(port != 0 ? port : servers->mutual.port()) +
               "</OnBoardingURI><WeakPairingCode>weak-1</WeakPairingCode><DeviceId>dev-1</DeviceId>"
               "<PairingStatusPollingInterval>" +
               interval +
               "</PairingStatusPollingInterval><WeakPairingCodeValidity>10</WeakPairingCodeValidity>"
               "<StrongPairingCodeValidity>20</StrongPairingCodeValidity>" +
               extra + "<SecurityContext><CertificationAuthorityPath>" + c.caFile() +
               "</CertificationAuthorityPath><CertificatePath>" + c.clientCertificate() +
               "</CertificatePath><PrivateKeyPath>" + c.clientKey() +
               "</PrivateKeyPath></SecurityContext></OnBoardingOptions>";
    }

    void create(std::string const& body)
    {
        std::istringstream text("<Service Name=\"pd\" Type=\"PairDesk\">" + body + "</Service>");
        arvolt::core::serialization::XmlArchive archive(text);
        // A configuration fault leaves here as an exception, which failure() turns into text.
        // lock() makes the returned handle a shared one, kept in service until the test or
        // TearDown drops it.
        service = agent->getServiceRepo()->addServiceAndInit(archive.GetRoot(), args()).lock();
        ASSERT_TRUE(service);
        // A plain pointer to the stream in the agent's repository, looked up again by each create
        // because some tests remove the service and build it anew.
        info = &agent->getStreamRepo()->get<HistoryStream>("pd.PairingInfoStream");
    }

    std::string failure(std::string const& body)
    {
        try {
            create(body);
        } catch (std::exception const& e) {
            return e.what();
        }
        // Returned when create succeeds, so a comparison with an expected message fails with a
        // readable text.
        return "no exception";
    }

    Result call(std::string const& method, HistoryStream* input = nullptr)
    {
        auto* types = agent->getStreamTypeRepo();
        // The result type is looked up by its full name and version, which must match the
        // "methodResult" entry and typeVersion in the service's type table.
        HistoryStream result(types->Get("PairDesk.methodResult").Get(Version(1, 0, 0)), 1);
        arvolt::ParamViewCollection<HistoryStream const> inputs;
        // With no input the collection stays empty, which leads the service to its text for a
        // missing input stream.
        if (input != nullptr) {
            inputs.add(*input);
        }
        arvolt::ParamViewCollection<HistoryStream> outputs;
        outputs.add(result);
        // Synchronous execution means that the result is already in the stream when the next line
        // checks it.
        service->method(method).execute().withInputParams(inputs).withOutputParams(outputs).synchronously();
        EXPECT_EQ(result.size(), 1u);
        Sample const s = result.getLatest();
        return {s.GetBool(s.EntryId("status"), 0), s.GetUInt16(s.EntryId("code"), 0),
                s.GetString(s.EntryId("message"))};
    }

    std::string published(char const* entry) const
    {
        // Needs at least one published sample, so tests call it after a successful start.
        Sample const s = info->getLatest();
        return s.GetString(s.EntryId(entry));
    }

    static TestHttpServers* servers;
    Poco::TemporaryFile base;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::shared_ptr<arvolt::ServiceDescriptor> service;
    HistoryStream* info = nullptr;
};

TestHttpServers* PairDeskTest::servers = nullptr;

bool waitFor(std::function<bool()> const& done)
{
    // Twenty seconds is an upper bound for a loaded machine; the wait ends as soon as the
    // condition holds.
    return arvolt::testsupport::waitUntil(done, std::chrono::seconds(20));
}

} // namespace

TEST(PairingStatus, LetterCaseIsIgnored)
{
    // The codes run from 0 to 2, and a word that is not known, such as "expired", shares 0 with an
    // empty status.
    EXPECT_EQ(onboarding::stringToPairingStatus("Completed"), 2);
    EXPECT_EQ(onboarding::stringToPairingStatus("ACTIVE"), 1);
    EXPECT_EQ(onboarding::stringToPairingStatus("expired"), 0);
    EXPECT_EQ(onboarding::readJsonField("", "a"), "");
    // A null member reads like a missing one, and a number is returned as its text. Text that is
    // not JSON, or whose top level is an array, throws instead of reading as empty.
    EXPECT_EQ(onboarding::readJsonField("{\"a\":null,\"b\":5}", "a"), "");
    EXPECT_EQ(onboarding::readJsonField("{\"a\":null,\"b\":5}", "b"), "5");
    EXPECT_ANY_THROW(onboarding::readJsonField("[1]", "a"));
    EXPECT_ANY_THROW(onboarding::readJsonField("nope", "a"));
}

TEST_F(PairDeskTest, ConfigurationFaultsNameTheKey)
{
    struct Case
    {
        std::string body;
        std::string key;
    };
    // Each body supplies the keys that are checked before the one it lacks, so the message must
    // name exactly that key. An empty DeviceName element counts as missing. In the fifth body
    // SecurityContext stands outside OnBoardingOptions, where parse does not look for it.
    Case const cases[] = {
        {"", "OnBoardingOptions"},
        {"<OnBoardingOptions><DeviceName/></OnBoardingOptions>", "DeviceName"},
        {"<OnBoardingOptions><DeviceName>d</DeviceName></OnBoardingOptions>", "OnBoardingURI"},
        {"<OnBoardingOptions><DeviceName>d</DeviceName><OnBoardingURI>h</OnBoardingURI></OnBoardingOptions>",
         "WeakPairingCode"},
        {"<OnBoardingOptions><DeviceName>d</DeviceName><OnBoardingURI>h</OnBoardingURI><WeakPairingCode>w"
         "</WeakPairingCode></OnBoardingOptions><SecurityContext/>",
         "SecurityContext"},
        {"<OnBoardingOptions><DeviceName>d</DeviceName><OnBoardingURI>h</OnBoardingURI><WeakPairingCode>w"
         "</WeakPairingCode><SecurityContext><CertificatePath>c</CertificatePath></SecurityContext>"
         "</OnBoardingOptions>",
         "CertificationAuthorityPath"},
    };
    for (auto const& c : cases) {
        // The words before "OnBoarding Configuration" do not come from the service's own message;
        // they appear in the text of the ServiceInitException that carries it.
        EXPECT_EQ(failure(c.body),
                  "Service initialization failed. Reason: OnBoarding Configuration: Missing `" + c.key +
                      "` option");
    }
}

TEST_F(PairDeskTest, StartSendsTheCompactBodyAndPollsUntilCompleted)
{
    // One second between polls lets the test see the session move from active to completed.
    create(options("1"));
    Result const result = call("startPairing");
    EXPECT_TRUE(result.status) << result.message;
    EXPECT_EQ(result.code, 200u);
    auto const put = servers->mutual.requests().at(0);
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/api/v1/pairingSession/dev-1");
    EXPECT_EQ(put.contentType, "application/json");
    // The whole body is compared, so the sorted key order and the absence of spaces are part of
    // what is checked. The validities 20 and 10 come from options().
    EXPECT_EQ(put.body, "{\"deviceName\":\"dev\",\"strongPairingCodeValidityInSeconds\":20,"
                        "\"weakPairingCode\":\"weak-1\",\"weakPairingCodeValidityInSeconds\":10}");
    EXPECT_FALSE(put.clientCertificateSubject.empty());
    EXPECT_EQ(published("strongPairingCode"), "strong-9");
    EXPECT_EQ(published("pairingStatus"), "active");
    // The second request is the first poll. Waiting for it shows that polling has begun while the
    // answer is still "active".
    ASSERT_TRUE(waitFor([] { return servers->mutual.requests().size() >= 2; }));
    // The capital letter checks that the status is matched without regard to case but published as
    // received. The reset also empties the record, which is why request 0 is a GET further down.
    servers->reset(200, answer("Completed"));
    ASSERT_TRUE(waitFor([this] { return published("pairingStatus") == "Completed"; }));
    EXPECT_EQ(published("devicePassword"), "pw-s3cret");
    EXPECT_EQ(published("deviceDomain"), "dom");
    EXPECT_EQ(servers->mutual.requests().at(0).method, "GET");
}

TEST_F(PairDeskTest, APollAnswered404PublishesEmptyFields)
{
    create(options("1"));
    EXPECT_TRUE(call("startPairing").status);
    EXPECT_EQ(published("createdAt"), "t1");
    // An empty body parses to empty fields, and a status other than 200 makes the poll publish
    // them.
    servers->reset(404, "");
    ASSERT_TRUE(waitFor([this] { return published("createdAt").empty(); }));
    EXPECT_EQ(published("pairingStatus"), "");
    // The codes survive because they are published from the options and not from the answer.
    EXPECT_EQ(published("strongPairingCode"), "strong-9");
    EXPECT_EQ(published("weakPairingCode"), "weak-1");
}

TEST_F(PairDeskTest, StartAnswersOtherThan200Or201Fail)
{
    create(options());
    servers->reset(201, answer("active"));
    // The code of a successful result is the HTTP status itself, so 201 is not folded into 200.
    EXPECT_EQ(call("startPairing").code, 201u);
    // 202 is a success in HTTP but not for a start. Its number must come back as the result code
    // and its body as part of the message.
    servers->reset(202, "busy now");
    Result result = call("startPairing");
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.code, 202u);
    EXPECT_NE(result.message.find("Failed to complete Put request for Device \"dev-1\""), std::string::npos);
    EXPECT_NE(result.message.find("busy now"), std::string::npos);
    // The answer is a good 200 but echoes another weak code. That failure is a std::runtime_error
    // without a code of its own, so the result code is 0.
    servers->reset(200, answer("active", "other"));
    result = call("startPairing");
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.code, 0u);
    EXPECT_EQ(result.message, "WeakPair code Mismatch");
}

TEST_F(PairDeskTest, CancelWants204)
{
    create(options());
    EXPECT_TRUE(call("startPairing").status);
    // Only 204 counts as a successful cancel. A first poll that still meets this empty 200 finds
    // no status in it and publishes nothing, so the stream keeps the answer to the start.
    servers->reset(200, "");
    Result result = call("cancelPairing");
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.code, 200u);
    // A refused cancel throws before publishing, so the sample from the start is still the latest.
    EXPECT_EQ(published("createdAt"), "t1");
    servers->reset(204, "");
    result = call("cancelPairing");
    EXPECT_TRUE(result.status);
    EXPECT_EQ(result.code, 204u);
    // The bodiless 204 clears the session fields, while the strong code stays because it is kept
    // in the options.
    EXPECT_EQ(published("createdAt"), "");
    EXPECT_EQ(published("strongPairingCode"), "strong-9");
    EXPECT_EQ(servers->mutual.requests().back().method, "DELETE");
}

TEST_F(PairDeskTest, MemberTexts)
{
    create(options());
    Result result = call("updatePairingSession");
    // The leading space belongs to the text for a missing input; the text for a null input has
    // none.
    EXPECT_EQ(result.message, " Input stream cannot be empty for `updatePairing`.");
    result = call("addSecurityContextInfo");
    EXPECT_EQ(result.message, " Input stream cannot be empty for `addSecurityContextInfo`.");

    auto* types = agent->getStreamTypeRepo();
    HistoryStream context(types->Get("PairDesk.addSecurityContextInfo").Get(Version(1, 0, 0)), 1);
    Sample sample(context.streamType());
    // This certificate file exists, so the check passes on to the key, whose path does not, and
    // the message must speak of the key.
    sample.Set(sample.EntryId("CertificatePath"), servers->certificates.clientCertificate());
    sample.Set(sample.EntryId("PrivateKeyPath"), base.path() + "/none.key");
    sample.Set(sample.EntryId("PrivateKeyPassPhrase"), std::string());
    context.pushNew(sample, CallerId());
    result = call("addSecurityContextInfo", &context);
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.message, "PrivateKey file provided for `addSecurityContextInfo` does not exist.");
    // The missing key is used by the next request, which then fails.
    EXPECT_FALSE(call("startPairing").status);
}

TEST_F(PairDeskTest, UpdateSendsTheLow32BitsOfAValidity)
{
    create(options());
    auto* types = agent->getStreamTypeRepo();
    HistoryStream params(types->Get("PairDesk.pairingParams").Get(Version(1, 0, 0)), 1);
    Sample sample(params.streamType());
    sample.Set(sample.EntryId("DeviceName"), std::string("d2"));
    sample.Set(sample.EntryId("DeviceId"), std::string("id-2"));
    sample.Set(sample.EntryId("WeakPairingCode"), std::string("weak-1"));
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1, which is the weak validity expected in the
    // body.
    sample.Set(sample.EntryId("WeakPairingCodeValidity"), 0, 4294967297ull);
    sample.Set(sample.EntryId("StrongPairingCodeValidity"), 0, 7ull);
    params.pushNew(sample, CallerId());
    Result const result = call("updatePairingSession", &params);
    EXPECT_TRUE(result.status) << result.message;
    // No start came before the update, so the PUT of the update is the first request. Its target
    // and body must already carry the new id and name, which shows that the options are stored
    // before the request is built.
    auto const put = servers->mutual.requests().at(0);
    EXPECT_EQ(put.target, "/api/v1/pairingSession/id-2");
    EXPECT_EQ(put.body, "{\"deviceName\":\"d2\",\"strongPairingCodeValidityInSeconds\":7,"
                        "\"weakPairingCode\":\"weak-1\",\"weakPairingCodeValidityInSeconds\":1}");
}

TEST_F(PairDeskTest, WebGateShowsTheSecretsMasked)
{
    Poco::FileInputStream archive(WEBGATE_BUNDLE);
    agent->getBundleRepo()->installBundle(archive)->start();
    create(options());
    ASSERT_TRUE(call("startPairing").status);
    std::shared_ptr<arvolt::ServiceDescriptor> gate;
    std::uint16_t port = 0;
    // Another process can take a port between freePort finding it and the gate binding it, so up
    // to five ports are tried.
    for (int attempt = 0; attempt < 5 && !gate; ++attempt) {
        port = arvolt::testsupport::freePort();
        gate = agent->addServiceAndInit("<Service Name=\"gate\" Type=\"WebGate\"><Port>" +
                                        std::to_string(port) + "</Port></Service>");
    }
    ASSERT_TRUE(gate);
    Poco::Net::HTTPClientSession session("127.0.0.1", port);
    Poco::Net::HTTPRequest request("GET", "/api/Streams/pd/PairingInfoStream",
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
    EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK) << body;
    // The device domain must appear in clear. Together with the mask below it shows that the
    // sample really was in the answer, so the search for secrets is not passed by an empty page.
    EXPECT_NE(body.find("dom"), std::string::npos) << body;
    EXPECT_NE(body.find("********"), std::string::npos) << body;
    for (char const* secret : {"pw-s3cret", "strong-9", "weak-1"}) {
        EXPECT_EQ(body.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(published("devicePassword"), "pw-s3cret"); // the stream keeps the value for the hand-off
    gate.reset();
}

TEST_F(PairDeskTest, AMemberCallDuringPollingTakesOverTheSession)
{
    create(options("1"));
    ASSERT_TRUE(call("startPairing").status);
    // One PUT and at least one GET: the timer thread is alive when the update arrives.
    ASSERT_TRUE(waitFor([] { return servers->mutual.requests().size() >= 2; })); // polling
    auto* types = agent->getStreamTypeRepo();
    HistoryStream params(types->Get("PairDesk.pairingParams").Get(Version(1, 0, 0)), 1);
    Sample sample(params.streamType());
    sample.Set(sample.EntryId("DeviceName"), std::string("d3"));
    // The id changes while the weak code stays "weak-1", because the server's answer echoes that
    // code and a different one would be refused.
    sample.Set(sample.EntryId("DeviceId"), std::string("id-3"));
    sample.Set(sample.EntryId("WeakPairingCode"), std::string("weak-1"));
    sample.Set(sample.EntryId("WeakPairingCodeValidity"), 0, 1ull);
    sample.Set(sample.EntryId("StrongPairingCodeValidity"), 0, 2ull);
    params.pushNew(sample, CallerId());
    Result const result = call("updatePairingSession", &params);
    EXPECT_TRUE(result.status) << result.message;
    // Empties the record after the update has returned. A request to the old dev-1 path in the
    // loop below would therefore mean that polling of the old session had outlived the update.
    servers->reset(200, answer("completed"));
    ASSERT_TRUE(waitFor([this] { return published("pairingStatus") == "completed"; }));
    for (auto const& request : servers->mutual.requests()) {
        EXPECT_EQ(request.target, "/api/v1/pairingSession/id-3");
    }
}

namespace {

using Behaviour = HostilePeer::Behaviour;

// The plays are listed in the order of the requests: the PUT, the first GET and the DELETE.
HostilePeer::Play const started{Behaviour::Answer, 200, answer("active"), 0};
HostilePeer::Play const polled{Behaviour::Answer, 200, answer("active"), 0};
HostilePeer::Play const cancelled{Behaviour::Answer, 204, "", 0};

// The threads of this process, by id.
std::set<std::string> threads()
{
    std::set<std::string> ids;
    // Linux keeps one directory here for each thread of the process, named by its thread id.
    for (Poco::DirectoryIterator it(std::string("/proc/self/task")), end; it != end; ++it) {
        ids.insert(it.name());
    }
    return ids;
}

// User and system time of one thread, in clock ticks; 0 for a thread that has ended.
long cpuTicks(std::string const& thread)
{
    std::ifstream stat("/proc/self/task/" + thread + "/stat");
    std::string text;
    std::getline(stat, text);
    // The thread name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the last one is searched for. For a thread that is gone the file does not
    // open, text stays empty and 0 is returned.
    std::size_t const nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) {
        return 0;
    }
    // Skips the parenthesis and the space after it: in "42 (a b) S 1" reading begins at S, which
    // is field 3.
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::stol(field);
        } else if (index == 15) {
            stime = std::stol(field);
        }
    }
    return utime + stime;
}

} // namespace

TEST_F(PairDeskTest, TheLargestPollingIntervalNeitherSpinsNorHoldsTheCancel)
{
    HostilePeer peer(servers->certificates.serverCertificate(), servers->certificates.serverKey());
    peer.play({started, polled, cancelled});
    // This is the largest 64-bit value, and multiplying it by 1000 unclamped would wrap. periodMs
    // has to turn it into a very long but valid period.
    create(options("18446744073709551615", "", peer.port()));
    // Threads that are present after the start but not in this set are taken as the timer's, which
    // avoids relying on a thread name.
    std::set<std::string> const before = threads();
    ASSERT_TRUE(call("startPairing").status);
    // The first poll comes at once despite the huge period. After it the timer should just be
    // waiting, which is the state to be measured.
    ASSERT_TRUE(waitFor([&] { return peer.requestLines().size() >= 2; })) << "the first poll";
    std::vector<std::string> timerThreads;
    for (std::string const& id : threads()) {
        if (before.count(id) == 0) {
            timerThreads.push_back(id);
        }
    }
    ASSERT_FALSE(timerThreads.empty());
    auto const ticks = [&] {
        long sum = 0;
        for (std::string const& id : timerThreads) {
            sum += cpuTicks(id);
        }
        return sum;
    };
    long const atStart = ticks();
    // A window for the measurement, not a wait for a state: a spinning timer burns all of it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long const spent = ticks() - atStart;
    // The sum may use at most a quarter of the ticks of one second: with 100 ticks a second, fewer
    // than 25. A spinning thread would use close to 100.
    EXPECT_LT(spent, ::sysconf(_SC_CLK_TCK) / 4) << "the timer thread spins";
    // Runs on a thread of its own so that the test can put a time limit on it. The cancel has to
    // wake a timer that would otherwise sleep for ages.
    auto cancel = std::async(std::launch::async, [this] { return call("cancelPairing"); });
    ASSERT_EQ(cancel.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Result const result = cancel.get();
    EXPECT_TRUE(result.status) << result.message;
    EXPECT_EQ(result.code, 204u);
}

TEST_F(PairDeskTest, CancelEndsAPollInFlightAtOnce)
{
    struct Case
    {
        char const* what;
        HostilePeer::Play poll;
    };
    // The two peers hold a poll at different stages: one accepts the connection and then says
    // nothing, the other takes the request and sends its answer bit by bit.
    for (Case const& c : {Case{"silent TLS peer", {Behaviour::Silent, 0, "", 0}},
                          Case{"trickling peer", {Behaviour::Trickle, 200, "", 0}}}) {
        SCOPED_TRACE(c.what);
        HostilePeer peer(servers->certificates.serverCertificate(), servers->certificates.serverKey());
        peer.play({started, c.poll, cancelled});
        create(options("1", "", peer.port()));
        ASSERT_TRUE(call("startPairing").status);
        bool const trickle = c.poll.behaviour == Behaviour::Trickle;
        // The silent peer gives no request line to wait for, so its connections are counted
        // instead. In both cases the second one is the poll, which follows the PUT.
        ASSERT_TRUE(
            waitFor([&] { return trickle ? peer.requestLines().size() >= 2 : peer.connections() >= 2; }));
        auto cancel = std::async(std::launch::async, [this] { return call("cancelPairing"); });
        // Within a second; the bound is generous for a loaded machine, far below the session's 60 s.
        ASSERT_EQ(cancel.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        Result const result = cancel.get();
        // The DELETE succeeds although the poll before it was broken off, so cancelling a poll
        // must not carry over to the next request.
        EXPECT_TRUE(result.status) << result.message;
        EXPECT_EQ(result.code, 204u);
        EXPECT_EQ(peer.requestLines().back(), "DELETE /api/v1/pairingSession/dev-1 HTTP/1.1");
        // The client must also have closed its end of a connection, not merely stopped waiting for
        // the answer.
        EXPECT_TRUE(waitFor([&] { return peer.closedByClient() >= 1; }));
        // The service is removed from the agent so that the next round can create another one with
        // the same name "pd" against a new peer.
        service.reset();
        agent->getServiceRepo()->remove("pd");
    }
}

TEST_F(PairDeskTest, PairingAnswersBeyondTheLimitFailWithLittleMemoryAndPublishNothing)
{
    struct Case
    {
        char const* what;
        HostilePeer::Play play;
    };
    // 50u << 20 is 52428800 bytes, far above the limit of 65536. The endless answer has no end at
    // all, so only a limit applied while reading can finish that request.
    for (Case const& c : {Case{"50 MB", {Behaviour::Huge, 200, "", 50u << 20}},
                          Case{"endless", {Behaviour::Endless, 200, "", 0}}}) {
        SCOPED_TRACE(c.what);
        HostilePeer peer(servers->certificates.serverCertificate(), servers->certificates.serverKey());
        // One play is enough: the start fails, so no timer is started and no poll follows.
        peer.play({c.play});
        create(options("3600", "", peer.port()));
        // Created after the agent and the service are set up, so that their memory is not counted
        // as growth.
        arvolt::testsupport::ResidentGrowth const growth;
        Result const result = call("startPairing");
        EXPECT_GROWTH_BELOW(growth, 8 * 1024);
        EXPECT_FALSE(result.status);
        EXPECT_NE(result.message.find("The answer is longer than the limit of 65536 bytes"),
                  std::string::npos)
            << result.message;
        // The request throws before its answer is stored, so the stream has not received a single
        // sample.
        EXPECT_EQ(info->size(), 0u) << "nothing published";
        EXPECT_TRUE(waitFor([&] { return peer.closedByClient() >= 1; }));
        service.reset();
        agent->getServiceRepo()->remove("pd");
    }
}
