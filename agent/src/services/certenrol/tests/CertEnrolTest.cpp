/*
 * Runs the enrolment service in a dummy agent against a local signer and registry, and judges it
 * by the files it leaves, the requests the servers recorded, the log and the status stream. A
 * typical test builds a configuration with xml(), calls start(), and waits with waitActive() or
 * logged(), because the work happens on the service's own thread. stop() ends that thread, so
 * files and request counts are mostly checked after it. The servers and certificates are shared by
 * the whole suite and reset per test, while the agent and the credential folder are new each time.
 */
#include "CertEnrol.h"
#include "CertEnrolStreamTypeManager.h"
#include "CertificateCheck.h"
#include "EnrolmentFakes.h"
#include "ProvisioningTask.h"

#include <arvolt/certkit/OpenSSLUtil.h>
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/service/Creator.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/service/StreamTypeManager.h>
#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/Files.h>
#include <arvolt/testsupport/HostilePeer.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/Programs.h>
#include <arvolt/testsupport/ResidentGrowth.h>
#include <arvolt/testsupport/TempDir.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/TemporaryFile.h>

#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;
using arvolt::testsupport::countOf;
using arvolt::testsupport::HostilePeer;
using arvolt::testsupport::readFile;
using arvolt::testsupport::ResidentGrowth;
using arvolt::testsupport::ScopedCapture;
using arvolt::testsupport::TempDir;
using arvolt::testsupport::TestCertificates;
using arvolt::testsupport::waitUntil;
using arvolt::utils::Version;
using certenroltest::Registry;
using certenroltest::Signer;

namespace {

std::string const scope = "0ne00TEST";
std::string const phrase = "Device-Key-Phrase-31";

// The statics outlive the single tests, while the members are rebuilt for each. Helpers that wait
// return a bool, so the test itself decides whether a timeout is fatal.
class CertEnrolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // 50 ms between lookups and 1 ms checks.
        arvolt::ProvisioningTask::setTimeScaleForTesting(100);
        // Made first, because both servers take their certificates from it.
        certificates = new TestCertificates();
        signer = new Signer(*certificates);
        registry = new Registry(*certificates);
    }

    static void TearDownTestSuite()
    {
        // In reverse order of creation: the servers refer to the certificates.
        delete registry;
        delete signer;
        delete certificates;
        arvolt::ProvisioningTask::setTimeScaleForTesting(1);
    }

    void SetUp() override
    {
        base.createDirectories();
        agent.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
        capture.reset(new ScopedCapture(*agent->getLogger()));
        auto& types = *agent->getStreamTypeRepo();
        agent->getServiceFactory()->registerType<arvolt::CertEnrol>(
            arvolt::TypeInfo{"CertEnrol", Version(1, 0, 0)});
        arvolt::CertEnrolStreamTypeManager().add(arvolt::addStreamTypeGroup("CertEnrol", types));
        // The usual trigger: a connector's status stream.
        triggerStream =
            &arvolt::ensureServiceStatusStream(*agent->getStreamRepo(), types, "BrokerLink", "mqtt");
        triggerPath = arvolt::serviceStatusStreamPath(*agent->getStreamRepo(), "BrokerLink", "mqtt");
        // A stream without an "ErrNo" entry, used to show what the service does with a trigger
        // sample it cannot read.
        StreamType* plain = types.Add("Test.Plain")->Add(Version(1, 0, 0));
        plain->Add("Value", arvolt::BaseType::Int32, 1);
        agent->getStreamRepo()->add("test.plain", new HistoryStream(plain, 1));
        // The status stream of the service under test, fetched before the service exists so that
        // active() can read it at any time.
        statusStream =
            &arvolt::ensureServiceStatusStream(*agent->getStreamRepo(), types, "CertEnrol", "enrol");
        // The signer and registry are shared, so what an earlier test set or recorded has to be
        // cleared here.
        signer->setMode(Signer::Mode::Sign);
        signer->server.clear();
        registry->reset(agent->getUUID(), false);
    }

    void TearDown() override
    {
        // The service goes before the agent whose streams and logger it uses, and the log capture
        // goes last so that it still sees the shutdown messages.
        stop();
        agent->shutdown();
        capture.reset();
    }

    // The cloud's context names the files the service itself creates, while the signing context
    // uses a ready client certificate. The same phrase appears twice, once to encrypt the new key
    // and once to open it for the registration. The retry interval of 100 ms is not scaled by the
    // test divisor, so it is short already.
    std::string xml(std::string const& triggers = "", int retry = 100) const
    {
        std::string const ca = certificates->caFile();
        return "<Service Name=\"enrol\" Type=\"CertEnrol\"><DeviceProvisioningOptions><RetryInterval>" +
               std::to_string(retry) +
               "</RetryInterval><Cloud><Name>Azure</Name><GlobalDeviceEndPoint>127.0.0.1:" +
               std::to_string(registry->server.port()) + "</GlobalDeviceEndPoint><IDScope>" + scope +
               "</IDScope><SecurityContext><Class>ClientSideCertificate</Class><CertificationAuthorityPath>" +
               ca + "</CertificationAuthorityPath><CertificatePath>" + certificatePath() +
               "</CertificatePath><PrivateKeyPath>" + keyPath() + "</PrivateKeyPath><PrivateKeyPassword>" +
               phrase +
               "</PrivateKeyPassword></SecurityContext></Cloud><SigningRequestOptions><Uri>https://"
               "127.0.0.1:" +
               std::to_string(signerPort != 0 ? signerPort : signer->server.port()) +
               "/api/sign</Uri><CertificateConfig><Country>DE</Country><State>Bavaria</State><Locality>Munich"
               "</Locality><Organization>Arvolt</Organization><PasswordPhrase>" +
               phrase +
               "</PasswordPhrase></CertificateConfig><SecurityContext><Class>ClientSideCertificate</Class>"
               "<CertificationAuthorityPath>" +
               ca + "</CertificationAuthorityPath><CertificatePath>" + certificates->clientCertificate() +
               "</CertificatePath><PrivateKeyPath>" + certificates->clientKey() +
               "</PrivateKeyPath></SecurityContext></SigningRequestOptions></DeviceProvisioningOptions>" +
               triggers + "</Service>";
    }

    // The rule is written as XML text, hence "&gt;" for the greater-than sign. The second trigger
    // is there to show that only the first one is subscribed.
    std::string onError(std::string const& rule = "ErrNo &gt; 0") const
    {
        return "<Triggers><Trigger><Stream>" + triggerPath + "</Stream><Rule>" + rule +
               "</Rule></Trigger><Trigger><Stream>test.plain</Stream><Rule></Rule></Trigger></Triggers>";
    }

    // Neither folder exists beforehand, so a successful start also shows that the service creates
    // them.
    std::string keyPath() const { return credentials.path("device/private/device.key"); }
    std::string certificatePath() const { return credentials.path("device/public/device.crt"); }
    bool hasKey() const { return Poco::File(keyPath()).exists(); }
    bool hasCertificate() const { return Poco::File(certificatePath()).exists(); }

    void start(std::string const& config)
    {
        service = agent->addServiceAndInit(config);
        // An assertion in a helper returns from the helper only; the test goes on and fails at its
        // next wait.
        ASSERT_TRUE(service);
    }

    // Does nothing without a running service, so a test may stop it early and TearDown can still
    // call this.
    void stop()
    {
        if (service) {
            // Our reference is dropped first, otherwise it would keep the descriptor alive beyond
            // its removal from the repository.
            service.reset();
            agent->getServiceRepo()->remove("enrol");
        }
    }

    bool active() const
    {
        Sample const latest = statusStream->getLatest();
        return latest.GetBool(latest.EntryId("Active"), 0);
    }

    bool waitActive() const
    {
        return waitUntil([&] { return active(); });
    }

    // Waits until the text has been logged the given number of times.
    bool logged(std::string const& text, std::size_t times = 1) const
    {
        return waitUntil([&] {
            std::size_t seen = 0;
            for (std::string const& message : capture->channel().texts()) {
                seen += countOf(message, text);
            }
            // "At least" and not "exactly", because the worker goes on retrying and may have
            // logged the text again before this looks.
            return seen >= times;
        });
    }

    // The sample is handled on the calling thread, so the flags are set and the log line is
    // written when this returns; the renewal itself follows on the worker.
    void pushTrigger(int errNo)
    {
        Sample sample(triggerStream->streamType());
        sample.Set(sample.EntryId("Active"), 0, false);
        // The service reads the entry as Int8, so the value has to fit into a signed char.
        sample.Set(sample.EntryId("ErrNo"), 0, static_cast<signed char>(errNo));
        sample.Set(sample.EntryId("ErrDescription"), std::string("lost"));
        triggerStream->pushNew(sample, CallerId());
    }

    void pushPlain()
    {
        auto& stream = agent->getStreamRepo()->get<HistoryStream>("test.plain");
        Sample sample(stream.streamType());
        sample.Set(sample.EntryId("Value"), 0, 1);
        stream.pushNew(sample, CallerId());
    }

    // Lists whatever lies in the two folders rather than asking for the two known names, so that a
    // leftover temporary file shows up.
    std::vector<std::string> credentialFiles() const
    {
        std::vector<std::string> names;
        for (char const* folder : {"device/private", "device/public"}) {
            for (Poco::DirectoryIterator it(credentials.path(folder)), end; it != end; ++it) {
                names.push_back(it.name());
            }
        }
        return names;
    }

    static TestCertificates* certificates;
    static Signer* signer;
    static Registry* registry;

    Poco::TemporaryFile base;
    TempDir credentials;
    std::unique_ptr<arvolt::DummyArvolt> agent;
    std::unique_ptr<ScopedCapture> capture;
    std::shared_ptr<arvolt::ServiceDescriptor> service;
    HistoryStream* triggerStream = nullptr;
    HistoryStream* statusStream = nullptr;
    std::string triggerPath;
    // Another signing endpoint than the signer, when set.
    std::uint16_t signerPort = 0;
};

TestCertificates* CertEnrolTest::certificates = nullptr;
Signer* CertEnrolTest::signer = nullptr;
Registry* CertEnrolTest::registry = nullptr;

TEST_F(CertEnrolTest, FirstStartEnrolsAndASecondStartKeepsTheCredentials)
{
    start(xml());
    ASSERT_TRUE(waitActive());
    EXPECT_TRUE(logged("Device Provisioning: [" + agent->getUUID() + "] is successfully registered."));
    // xml() without an argument has no triggers; the service still enrols and only logs that
    // renewal is not set up.
    EXPECT_TRUE(capture->channel().contains("Provisioning 'Trigger' node is missing: For device "
                                            "re-provisioning 'Triggers' node must be configured."));
    stop();

    ASSERT_TRUE(hasKey());
    ASSERT_TRUE(hasCertificate());
    struct stat keyStat
    {
    };
    ASSERT_EQ(::stat(keyPath().c_str(), &keyStat), 0);
    // The mode proves that the key was created for its owner alone, as the rename keeps the mode
    // of the temporary file.
    EXPECT_EQ(keyStat.st_mode & 0777, 0600u);
    // This header marks a PEM key that is encrypted with a phrase.
    EXPECT_NE(readFile(keyPath()).find("DEK-Info: DES-EDE3-CBC"), std::string::npos);
    EXPECT_EQ(signer->server.requests().size(), 1u);
    std::vector<arvolt::testsupport::CapturedRequest> const seen = registry->server.requests();
    // The whole exchange of a new device: a lookup that does not find it, the registration, and
    // one lookup that reports it assigned.
    ASSERT_EQ(seen.size(), 3u);
    std::string const lookup = "/" + scope + "/registrations/" + agent->getUUID() + "?api-version=2017-11-15";
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, lookup);
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[2].target, lookup);
    // The configuration names no common name, so the certificate the device presents must carry
    // its id instead.
    EXPECT_NE(seen[2].clientCertificateSubject.find("CN=" + agent->getUUID()), std::string::npos);
    EXPECT_EQ(credentialFiles().size(), 2u) << "no temporary file is left";

    // Both files and a registered device: one lookup, no key, no signing request.
    std::string const key = readFile(keyPath());
    // Cleared so that the counts below belong to the second start alone.
    signer->server.clear();
    registry->server.clear();
    capture->channel().clear();
    start(xml());
    ASSERT_TRUE(logged("Device Provisioning: [" + agent->getUUID() + "] is already registered."));
    EXPECT_TRUE(waitActive());
    stop();
    // The same text means the same key: nothing was generated on the second start.
    EXPECT_EQ(readFile(keyPath()), key);
    EXPECT_TRUE(signer->server.requests().empty());
    EXPECT_EQ(registry->server.requests().size(), 1u);
}

// Goes through the ways an attempt can end badly and checks for each that it is repeated, what
// stays on disk and how far the sequence got.
TEST_F(CertEnrolTest, EveryFailureOfTheTableIsRetriedAfterTheInterval)
{
    using Answer = certenroltest::Answer;
    // The scripted answers are for the registry only; with empty lists it answers by its own
    // state. keyStays tells apart the failures that leave the key file from the refusal that
    // deletes both files.
    struct Case
    {
        char const* name;
        Signer::Mode mode;
        std::vector<Answer> lookups;
        std::vector<Answer> registrations;
        std::string warning;
        bool keyStays;
    };
    // Each attempt: not found, then five lookups still assigning.
    std::vector<Answer> notFoundThenAssigning;
    // Two rounds, because the warning is expected twice: 2 times 6 answers makes 12, one failed
    // first lookup and five unfinished ones per attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        notFoundThenAssigning.push_back({404, "{}"});
        notFoundThenAssigning.insert(notFoundThenAssigning.end(), 5,
                                     Answer{200, "{\"status\":\"assigning\"}"});
    }
    Case const cases[] = {
        {"signer 400",
         Signer::Mode::BadRequest,
         {},
         {},
         "Device Provisioning : Signing request failed. Error: Bad Request with message from server: request "
         "refused",
         true},
        {"201 without a certificate",
         Signer::Mode::NoCertificate,
         {},
         {},
         "Device Provisioning: Device chain cert generation failed (or) not a valid cert file",
         true},
        {"lookup 500",
         Signer::Mode::Sign,
         {Answer{500, "{}"}, Answer{500, "{}"}},
         {},
         "Device Provisioning : Failed. Error Reason : Internal Server Error Retry connection attempt...",
         true},
        {"register 401",
         Signer::Mode::Sign,
         {},
         {Answer{401, "{}"}, Answer{401, "{}"}},
         "Device Provisioning: registerDevice response of Device [",
         false},
        {"five lookups not assigned",
         Signer::Mode::Sign,
         notFoundThenAssigning,
         {},
         "Device Provisioning : Failed. Error Reason : Accepted Retry connection attempt...",
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        signer->setMode(c.mode);
        signer->server.clear();
        registry->reset(agent->getUUID(), false);
        for (Answer const& answer : c.lookups) {
            registry->scriptLookup(answer);
        }
        for (Answer const& answer : c.registrations) {
            registry->scriptRegistration(answer);
        }
        // Cleared per case, otherwise a warning of the case before could satisfy the wait.
        capture->channel().clear();
        start(xml());
        // Seeing the text twice is the proof of the retry, since one attempt logs it once.
        EXPECT_TRUE(logged(c.warning, 2)) << "the failed attempt is repeated";
        // The worker must be joined before the files are checked: the refused registration is
        // logged before its files are deleted.
        stop();
        EXPECT_FALSE(active());
        if (c.keyStays) {
            EXPECT_TRUE(hasKey());
        } else {
            EXPECT_FALSE(hasKey());
            EXPECT_FALSE(hasCertificate());
            EXPECT_TRUE(capture->channel().contains("cert files deleted."));
        }
        // Without a signed certificate the attempt ends before the registration, so the registry
        // must not have been asked at all.
        if (c.mode != Signer::Mode::Sign) {
            EXPECT_FALSE(hasCertificate());
            EXPECT_TRUE(registry->server.requests().empty());
        }
        // Temporary files have ".part." in their names, so this fails if a write was left
        // unfinished.
        for (std::string const& name : credentialFiles()) {
            EXPECT_TRUE(name == "device.key" || name == "device.crt") << name;
        }
        // Removed so that the next case starts without credentials and has to sign again.
        Poco::File(credentials.path("device")).remove(true);
    }
}

// The signer answers, but with a chain the device must not store: one for another key, one that
// has expired and one that is no certificate.
TEST_F(CertEnrolTest, ChainsThatDoNotCertifyTheKeyNowAreRefusedAndNothingIsStored)
{
    for (Signer::Mode mode :
         {Signer::Mode::ForeignLeaf, Signer::Mode::Expired, Signer::Mode::NotCertificate}) {
        SCOPED_TRACE(static_cast<int>(mode));
        signer->setMode(mode);
        // All three cases log the same text, so an old line would end the wait too early.
        capture->channel().clear();
        start(xml());
        EXPECT_TRUE(
            logged("Device Provisioning: Device chain cert generation failed (or) not a valid cert file"));
        stop();
        EXPECT_FALSE(hasCertificate());
        struct stat keyStat
        {
        };
        // The key is saved before the request goes out, so a refused chain leaves it in place; the
        // next case replaces it together with its request.
        ASSERT_EQ(::stat(keyPath().c_str(), &keyStat), 0);
        EXPECT_EQ(keyStat.st_mode & 0777, 0600u);
        EXPECT_TRUE(registry->server.requests().empty());
    }
}

// Calls the chain check directly, with chains built from one request, so that each expectation
// differs from an accepted chain in a single point.
TEST_F(CertEnrolTest, CheckOfAChainAcceptsOnlyAWholeCurrentChainOfTheKey)
{
    std::string pem;
    rsa_st* key = arvolt::utils::OpenSSLUtil().generateRSAPrivateKey(2048, "", pem);
    ASSERT_NE(key, nullptr);
    // Has to be taken before the request is made, because the request takes the key over.
    std::string const publicKey = arvolt::publicKeyDer(key);
    std::string request;
    arvolt::utils::OpenSSLUtil().generateX509CSR_RSA(key, {"DE", "Munich", "Bavaria", "Arvolt", "dev", ""},
                                                     request);
    ASSERT_FALSE(request.empty());
    // The two numbers are offsets from now: -60 starts the validity in the past and 3600 ends it
    // in the future. The later case with 600 starts ahead of now and must be refused.
    std::string const leaf = certenroltest::signWithTestCa(request, *certificates, -60, 3600);
    std::string const ca = readFile(certificates->caFile());
    EXPECT_TRUE(arvolt::acceptableChain(leaf, publicKey));
    // Issuer certificates may follow the leaf, as long as the leaf stands first.
    EXPECT_TRUE(arvolt::acceptableChain(leaf + ca, publicKey));
    EXPECT_FALSE(arvolt::acceptableChain(ca + leaf, publicKey)) << "the leaf comes first";
    // A good leaf is not enough: the damaged second block spoils the whole chain.
    EXPECT_FALSE(arvolt::acceptableChain(leaf + "-----BEGIN CERTIFICATE-----\nAAAA\n", publicKey));
    EXPECT_FALSE(arvolt::acceptableChain(leaf + request, publicKey)) << "a block that is no certificate";
    EXPECT_FALSE(
        arvolt::acceptableChain(certenroltest::signWithTestCa(request, *certificates, 600, 3600), publicKey))
        << "not yet valid";
    // An empty key must not match just because there is nothing to compare with.
    EXPECT_FALSE(arvolt::acceptableChain(leaf, ""));
    EXPECT_FALSE(arvolt::acceptableChain("", publicKey));
}

// Follows one renewal through an outage: a trigger removes the credentials, attempts fail while
// the signer is down, and the first one after its return completes the set.
TEST_F(CertEnrolTest, TriggerPassingItsRuleRenewsKeyCertificateAndRegistration)
{
    start(xml(onError()));
    ASSERT_TRUE(waitActive());
    EXPECT_TRUE(capture->channel().contains("enrol adding trigger: " + triggerPath + "(ErrNo > 0)"));
    std::string const firstKey = readFile(keyPath());
    // The number of signings so far; the checks below count from it.
    std::size_t const signed1 = signer->server.requests().size();

    pushTrigger(0); // refused by the rule
    pushPlain();    // only the first trigger is subscribed
    // No waiting is needed, because an accepted sample would have been logged within the push.
    EXPECT_FALSE(capture->channel().contains("Starting device reprovisioning"));
    EXPECT_FALSE(capture->channel().contains("has no Int8"));

    // The signer is down: the trigger removes both files, the new key stays without a certificate.
    signer->server.stop();
    pushTrigger(5);
    ASSERT_TRUE(logged("Starting device reprovisioning - MQTT Connection Error code - 5"));
    // Two failures show that the worker keeps trying by itself, without a second trigger.
    ASSERT_TRUE(logged("Device Provisioning: Device chain cert generation failed. Error Reason : ", 2));
    EXPECT_FALSE(hasCertificate());
    ASSERT_TRUE(hasKey());
    // Each failed attempt leaves its own key, so this one differs from the first and has to be
    // replaced once signing works again.
    std::string const downKey = readFile(keyPath());
    EXPECT_NE(downKey, firstKey);
    EXPECT_EQ(signer->server.requests().size(), signed1);

    // Back up: the next attempt finds no certificate and makes a new pair.
    signer->server.restart();
    // Both are asked for, so that the wait ends on a finished renewal and not on a certificate
    // that is stored but not yet registered.
    ASSERT_TRUE(waitUntil([&] { return active() && hasCertificate(); }));
    EXPECT_NE(readFile(keyPath()), downKey);
    EXPECT_NE(readFile(keyPath()), firstKey);
    // Exactly one more signing reached the server: the attempts during the outage were not
    // recorded, and the successful one was not repeated.
    EXPECT_EQ(signer->server.requests().size(), signed1 + 1);
    stop();
    EXPECT_EQ(credentialFiles().size(), 2u);
    // After shutdown no sample reaches the service.
    capture->channel().clear();
    pushTrigger(7);
    EXPECT_FALSE(capture->channel().contains("Starting device reprovisioning"));
}

// Adds triggers at run time through the service's method and checks its result, first for calls
// that cannot work and then for ones that can.
TEST_F(CertEnrolTest, AddTriggerSubscribesAndAnswersItsOutcome)
{
    start(xml());
    ASSERT_TRUE(waitActive());
    auto& types = *agent->getStreamTypeRepo();
    StreamType* addType = types.Get("CertEnrol.AddTrigger").Get(Version(1, 0, 0));
    StreamType* resultType = types.Get("CertEnrol.AddTriggerResult").Get(Version(1, 0, 0));
    // Reads both entries of the latest result as a pair, so that one comparison covers the outcome
    // and its text.
    auto answer = [&](HistoryStream& output) {
        Sample const result = output.getLatest();
        return std::make_pair(result.GetBool(result.EntryId("Status"), 0),
                              result.GetString(result.EntryId("ErrorMessage")));
    };

    // Nothing is pushed yet, so the first call gets a stream without a sample.
    HistoryStream input(addType, 1);
    HistoryStream output(resultType, 1);
    service->method("AddTrigger").execute().withInputParam(input).withOutputParam(output).synchronously();
    EXPECT_FALSE(answer(output).first) << "an empty input stream";
    EXPECT_NE(answer(output).second, "");
    EXPECT_TRUE(capture->channel().contains("\"AddTrigger\" invocation failed: " + answer(output).second));

    // No input stream at all is told apart from an empty one by its message.
    service->method("AddTrigger").execute().withOutputParam(output).synchronously();
    EXPECT_EQ(answer(output), std::make_pair(false, std::string("AddTrigger: no input stream")));

    Sample trigger(addType);
    trigger.Set(trigger.EntryId("Stream"), triggerPath);
    // An empty rule accepts every sample, which is why an error number of 0 triggers a renewal
    // further down.
    trigger.Set(trigger.EntryId("Rule"), std::string(""));
    input.pushNew(trigger, CallerId());
    service->method("AddTrigger").execute().withInputParam(input).withOutputParam(output).synchronously();
    EXPECT_EQ(answer(output), std::make_pair(true, std::string("Success")));

    // A trigger stream whose samples have no "ErrNo": a warning, no attempt, nothing thrown.
    trigger.Set(trigger.EntryId("Stream"), std::string("test.plain"));
    input.pushNew(trigger, CallerId());
    // Called without an output stream this time: the result is optional and the subscription
    // happens all the same.
    service->method("AddTrigger").execute().withInputParam(input).synchronously();
    std::size_t const signings = signer->server.requests().size();
    // The exception of the failed read must stay inside the handler; otherwise it would reach
    // whoever pushes to the stream.
    EXPECT_NO_THROW(pushPlain());
    EXPECT_TRUE(capture->channel().contains("has no Int8 \"ErrNo\""));
    EXPECT_FALSE(capture->channel().contains("Starting device reprovisioning"));
    EXPECT_EQ(signer->server.requests().size(), signings);

    std::string const key = readFile(keyPath());
    pushTrigger(0); // no rule: every sample
    ASSERT_TRUE(logged("cert files deleted."));
    // The key is compared as well, because the old certificate and status alone would look the
    // same as the renewed ones.
    ASSERT_TRUE(waitUntil([&] { return active() && hasCertificate() && readFile(keyPath()) != key; }));
}

// Stops the service while it waits between two lookups and shows by the number of requests that
// the remaining ones are given up.
TEST_F(CertEnrolTest, ShutdownDuringTheLookupsEndsTheWorker)
{
    // The first lookup finds no device, which leads to the registration; the five that follow
    // would keep the worker busy for its whole round.
    registry->scriptLookup({404, "{}"});
    for (int i = 0; i < 5; ++i) {
        registry->scriptLookup({200, "{\"status\":\"assigning\"}"});
    }
    // At real time the pause is long enough for the stop to fall into it; with the suite's divisor
    // it would last only 50 ms.
    arvolt::ProvisioningTask::setTimeScaleForTesting(1); // 5 s between lookups
    start(xml());
    // Kept and asserted later: a failed assertion here would leave the test before the time scale
    // is restored.
    bool const looking = logged("registrationStatus response after registerDevice");
    stop();
    arvolt::ProvisioningTask::setTimeScaleForTesting(100);
    ASSERT_TRUE(looking);
    // The three are the failed lookup, the registration and the first lookup after it.
    EXPECT_EQ(registry->server.requests().size(), 3u) << "one lookup after the registration, then the end";
    EXPECT_TRUE(capture->channel().contains("Device Provisioning task - shutdown."));
}

TEST_F(CertEnrolTest, UnusableConfigurationFailsTheServiceBeforeAnyRequest)
{
    TempDir blocked;
    // A plain file where the configuration wants a folder, so creating the directories below it
    // has to fail.
    std::string const file = blocked.write("file", "x");
    struct Case
    {
        std::string config;
        std::string text;
    };
    std::string withFileAsDirectory = xml();
    std::string const at = keyPath();
    withFileAsDirectory.replace(withFileAsDirectory.find(at), at.size(), file + "/below/device.key");
    std::string withoutCloudContext = xml();
    // The first context in the text is the cloud's, since the signing options come after it.
    std::size_t const context = withoutCloudContext.find("<SecurityContext>");
    // The length runs from the opening tag to the end of the closing one: position of the closing
    // tag plus its size, minus the start.
    withoutCloudContext.erase(context, withoutCloudContext.find("</SecurityContext>") +
                                           std::string("</SecurityContext>").size() - context);
    // Makes sure that the cut removed the cloud's context and not the signing one, which may be
    // left out.
    ASSERT_NE(withoutCloudContext.find("</IDScope></Cloud>"), std::string::npos);
    Case const cases[] = {
        {xml("<Triggers><Trigger><Stream>no.such.stream</Stream><Rule></Rule></Trigger></Triggers>"),
         "no.such.stream"},
        {withoutCloudContext, "Provisioning Configuration: Missing 'SecurityContext' Node in 'Cloud' (the "
                              "registration needs the device's certificate)"},
        {withFileAsDirectory,
         "certs file path creation failed. Check the access permission to create the device certs."},
    };
    for (Case const& c : cases) {
        capture->channel().clear();
        // The error must surface when the service is added, not later as an attempt that keeps
        // failing.
        EXPECT_FALSE(agent->addServiceAndInit(c.config));
        EXPECT_TRUE(capture->channel().contains(c.text)) << c.text;
    }
    EXPECT_TRUE(signer->server.requests().empty());
    EXPECT_TRUE(registry->server.requests().empty());
}

// Uses an agent of its own, because the fixture's agent has the service and its stream types
// registered by hand, which would hide a bundle that does not register them.
TEST_F(CertEnrolTest, BundleRegistersTheServiceAndItsTypes)
{
    arvolt::DummyArvolt other(base.path() + "/other", base.path() + "/other.log");
    Poco::File(base.path() + "/other/bundles").createDirectories();
    Poco::FileInputStream archive(CERTENROL_BUNDLE);
    other.getBundleRepo()->installBundle(archive)->start();
    auto& types = *other.getStreamTypeRepo();
    EXPECT_NO_THROW(types.Get("CertEnrol.AddTrigger").Get(Version(1, 0, 0)));
    EXPECT_NO_THROW(types.Get("CertEnrol.AddTriggerResult").Get(Version(1, 0, 0)));
    EXPECT_EQ(other.getServiceFactory()->creators.count("CertEnrol"), 1u);
    other.shutdown();
}

// The signing endpoint is replaced by a peer that sends far too much, once with a length of 50 MB
// and once without an end.
TEST_F(CertEnrolTest, SigningAnswersBeyondTheLimitFailTheAttemptWithLittleMemoryAndStoreNothing)
{
    struct Case
    {
        char const* what;
        HostilePeer::Play play;
    };
    // 50u << 20 is 52428800 bytes, 50 times the limit of 1048576.
    for (Case const& c : {Case{"50 MB", {HostilePeer::Behaviour::Huge, 201, "", 50u << 20}},
                          Case{"endless", {HostilePeer::Behaviour::Endless, 201, "", 0}}}) {
        SCOPED_TRACE(c.what);
        // The peer shows a valid server certificate, so the TLS check passes and it is the
        // answer's length that fails the attempt.
        HostilePeer peer(certificates->serverCertificate(), certificates->serverKey());
        peer.play({c.play});
        // xml() prefers this port over the signer's, so it has to be set before start().
        signerPort = peer.port();
        capture->channel().clear();
        // Measured from before the start, so that the growth includes whatever the client buffers
        // of the answer.
        ResidentGrowth const growth;
        start(xml());
        EXPECT_TRUE(logged("The answer is longer than the limit of 1048576 bytes"));
        // The client must hang up by itself instead of reading on to the end, which the second
        // peer never reaches.
        EXPECT_TRUE(waitUntil([&] { return peer.closedByClient() > 0; }));
        stop();
        EXPECT_GROWTH_BELOW(growth, 8 * 1024);
        EXPECT_FALSE(hasCertificate());
        EXPECT_FALSE(active());
        EXPECT_TRUE(registry->server.requests().empty());
    }
}

// A stop has to break a request that would not end by itself, once before the peer has said
// anything and once in the middle of an answer.
TEST_F(CertEnrolTest, ShutdownEndsASigningExchangeInFlightAtOnce)
{
    struct Case
    {
        char const* what;
        HostilePeer::Play play;
    };
    for (Case const& c : {Case{"silent TLS peer", {HostilePeer::Behaviour::Silent, 0, "", 0}},
                          Case{"trickling signer", {HostilePeer::Behaviour::Trickle, 201, "", 0}}}) {
        SCOPED_TRACE(c.what);
        HostilePeer peer(certificates->serverCertificate(), certificates->serverKey());
        peer.play({c.play});
        signerPort = peer.port();
        start(xml());
        // The silent peer never gets as far as a request, so there the connection is the sign that
        // the exchange has begun; the other one has to have received the request line.
        bool const trickle = c.play.behaviour == HostilePeer::Behaviour::Trickle;
        ASSERT_TRUE(
            waitUntil([&] { return trickle ? !peer.requestLines().empty() : peer.connections() > 0; }));
        // Run on another thread so that the wait below can be limited. If the limit passes, the
        // future still waits for stop() when it is destroyed, so the fixture is not torn down
        // under it.
        auto stopping = std::async(std::launch::async, [this] { stop(); });
        // Within a second; the bound is generous for a loaded machine, far below the session's 60 s.
        ASSERT_EQ(stopping.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(waitUntil([&] { return peer.closedByClient() > 0; }));
        EXPECT_FALSE(hasCertificate());
    }
}

} // namespace
