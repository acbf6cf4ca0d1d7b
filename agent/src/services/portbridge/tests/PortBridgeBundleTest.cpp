/*
 * Runs the portbridge bundle in an agent host against a local TLS reflector and an echo server, so
 * that the tunnel is exercised end to end. SetUp() starts the bundle, create() adds the service
 * from XML, and the tests then drive it through method calls and watch its status stream. A
 * connection comes up in the background, so tests wait for it with waitConnected(), whereas the
 * effect of a stop or a removal is read at once. The reflector's counters and tunnel ends show
 * what reached the server side.
 */
#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/plugbay/BundleRepository.h>
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/ExecutionObject.h>
#include <arvolt/service/MethodDescriptor.h>
#include <arvolt/service/ServiceArgs.h>
#include <arvolt/service/ServiceDescriptor.h>
#include <arvolt/service/ServiceRepository.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/TestCertificates.h>
#include <arvolt/testsupport/TunnelReflector.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/FileStream.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace {

using arvolt::CallerId;
using arvolt::HistoryStream;
using arvolt::core::streamcore::Sample;
using arvolt::testsupport::EchoServer;
using arvolt::testsupport::TestCertificates;
using arvolt::testsupport::TunnelEnd;
using arvolt::testsupport::TunnelReflector;
using arvolt::testsupport::waitUntil;
using arvolt::utils::Version;

// A running agent host with the portbridge bundle, a service made from its configuration with the
// test authority's client certificate and key, and the reflector that authority vouches for.
class PortBridgeBundle : public ::testing::Test
{
protected:
    // Made once for the suite, and before a fixture object exists: the initializer of the
    // reflector member dereferences this pointer.
    static void SetUpTestSuite() { certificates = new TestCertificates(); }
    static void TearDownTestSuite() { delete certificates; }

    void SetUp() override
    {
        // TemporaryFile supplies just a path, so the directory has to be made before the host puts
        // its files there.
        base.createDirectories();
        host.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
        Poco::FileInputStream archive(PORTBRIDGE_BUNDLE);
        host->getBundleRepo()->installBundle(archive)->start();
    }

    void TearDown() override
    {
        // The descriptor comes from the host's repository and is let go before the host shuts
        // down.
        service.reset();
        host->shutdown();
    }

    arvolt::ServiceArgs args()
    {
        return arvolt::ServiceArgs{{},
                                   host->getStreamRepo(),
                                   host->getStreamTypeRepo(),
                                   host->getBundleRepo(),
                                   host->getServiceRepo(),
                                   host->getServiceFactory(),
                                   host->getLogger()};
    }

    void create() { create(reflector.base()); }

    // The base is a parameter so that a test can point the service at another reflector. A failing
    // ASSERT in here leaves this helper, not the calling test.
    void create(std::string const& reflectorBase)
    {
        // The echo server's port is the single entry in Ports and also serves as HttpPort.
        std::string const port = std::to_string(echo.port());
        std::istringstream text(
            "<Service Name=\"tunnel\" Type=\"PortBridge\"><WebTunnelAgentOptions><DomainId>dom-1</DomainId>"
            "<DeviceId>dev-7</DeviceId><ReflectorURI>" +
            reflectorBase +
            "/tunnel</ReflectorURI><DevicePassword>pw</DevicePassword><Host>127.0.0.1</Host>"
            "<Ports>" +
            port + "</Ports><HttpPort>" + port + "</HttpPort><SecurityContext><CertificationAuthorityPath>" +
            certificates->caFile() + "</CertificationAuthorityPath><CertificatePath>" +
            certificates->clientCertificate() + "</CertificatePath><PrivateKeyPath>" +
            certificates->clientKey() +
            "</PrivateKeyPath></SecurityContext></WebTunnelAgentOptions></Service>");
        arvolt::core::serialization::XmlArchive archive(text);
        service = host->getServiceRepo()->addServiceAndInit(archive.GetRoot(), args()).lock();
        ASSERT_TRUE(service);
        // Points to a stream found through the host's repository, not one owned by the service, so
        // the last status can still be read after the service is removed.
        status = &arvolt::ensureServiceStatusStream(*host->getStreamRepo(), *host->getStreamTypeRepo(),
                                                    "PortBridge", "tunnel");
    }

    std::pair<bool, std::string> lastStatus() const
    {
        Sample const s = status->getLatest();
        return {s.GetBool(s.EntryId("Active"), 0), s.GetString(s.EntryId("ErrDescription"))};
    }

    bool waitConnected()
    {
        return waitUntil([&] { return lastStatus().first; });
    }

    bool waitStatus(std::string const& text)
    {
        return waitUntil([&] { return lastStatus().second == text; });
    }

    HistoryStream& input(std::string const& type,
                         std::vector<std::pair<std::string, std::string>> const& texts)
    {
        auto* t = host->getStreamTypeRepo()->Get("PortBridge." + type).Get(Version(1, 0, 0));
        // Held by pointer in inputs, so the returned reference stays valid when the vector grows
        // and until the fixture ends. The caller gives the short type name: configOptions becomes
        // PortBridge.configOptions.
        inputs.emplace_back(new HistoryStream(t, 1));
        Sample sample(t);
        for (auto const& entry : texts) {
            sample.Set(sample.EntryId(entry.first), entry.second);
        }
        inputs.back()->pushNew(sample, CallerId());
        return *inputs.back();
    }

    void call(std::string const& method, HistoryStream* in = nullptr, HistoryStream* out = nullptr)
    {
        arvolt::ParamViewCollection<HistoryStream const> ins;
        if (in != nullptr) {
            ins.add(*in);
        }
        arvolt::ParamViewCollection<HistoryStream> outs;
        if (out != nullptr) {
            outs.add(*out);
        }
        // Runs synchronously, so a caller may check results and status on its next line. A null
        // stream leaves its collection empty.
        service->method(method).execute().withInputParams(ins).withOutputParams(outs).synchronously();
    }

    std::pair<bool, std::string> addSecurityContextInfo(std::string const& certificate,
                                                        std::string const& key, std::string const& phrase)
    {
        HistoryStream& info =
            input("securityContextInfo",
                  {{"certificate", certificate}, {"privateKey", key}, {"privateKeyPassPhrase", phrase}});
        HistoryStream result(host->getStreamTypeRepo()->Get("PortBridge.methodResult").Get(Version(1, 0, 0)),
                             1);
        call("addSecurityContextInfo", &info, &result);
        EXPECT_EQ(result.size(), 1u);
        Sample const s = result.getLatest();
        return {s.GetBool(s.EntryId("Status"), 0), s.GetString(s.EntryId("ErrorMessage"))};
    }

    static TestCertificates* certificates;
    Poco::TemporaryFile base;
    EchoServer echo;
    // The user name must equal DeviceId, "@" and DomainId from the XML in create(), and the
    // password its DevicePassword, for the login to match.
    TunnelReflector reflector{*certificates, "dev-7@dom-1", "pw"};
    // Members are destroyed in reverse order, so the service and the host go before the echo
    // server and the reflector they talk to.
    std::unique_ptr<arvolt::DummyArvolt> host;
    std::shared_ptr<arvolt::ServiceDescriptor> service;
    HistoryStream* status = nullptr;
    std::vector<std::unique_ptr<HistoryStream>> inputs;
};

TestCertificates* PortBridgeBundle::certificates = nullptr;

TEST_F(PortBridgeBundle, TheServiceOfTheBundleKeepsATunnelThatItsMembersSwitch)
{
    create();
    std::shared_ptr<TunnelEnd> tunnel = reflector.nextTunnel();
    ASSERT_TRUE(tunnel); // through the client context the service installed for the process
    ASSERT_TRUE(waitConnected());
    tunnel->open(1, echo.port());
    tunnel->send(1, "through");
    std::string got;
    // The echo may arrive in several frames, so payloads are collected until the 7 characters of
    // "through" are there.
    while (got.size() < 7) {
        got += tunnel->receive().payload;
    }
    EXPECT_EQ(got, "through");

    call("start"); // on an enabled agent: only a wake
    EXPECT_TRUE(lastStatus().first);
    call("stop");
    // Checked without a wait: stop has to finish the disconnect and publish it before it returns.
    // The second stop shows that stopping twice is accepted.
    EXPECT_EQ(lastStatus(), std::make_pair(false, std::string("WebTunnel is successfully disconnected.")));
    call("stop");
    // The values equal those already configured, so the reflector accepts the login again. The
    // last status before this call was inactive, so waitConnected() below can't be satisfied by
    // the earlier connection.
    call("restart", &input("configOptions", {{"domainId", "dom-1"}, {"devicePassword", "pw"}}));
    ASSERT_TRUE(reflector.nextTunnel());
    ASSERT_TRUE(waitConnected());
}

TEST_F(PortBridgeBundle, AddSecurityContextInfoReportsEachOutcome)
{
    create();
    ASSERT_TRUE(waitConnected());
    auto const ok = addSecurityContextInfo(certificates->clientCertificate(), certificates->clientKey(), "");
    EXPECT_TRUE(ok.first);
    // What stands before the separator is left open; " : Success" has 10 characters. A shorter
    // text would make substr() throw.
    EXPECT_EQ(ok.second.substr(ok.second.size() - 10), " : Success");

    // A certificate where the key should be: the TLS library's error after the prefix, no throw.
    auto const bad =
        addSecurityContextInfo(certificates->clientCertificate(), certificates->clientCertificate(), "");
    EXPECT_FALSE(bad.first);
    // This text must not contain " : ", which the success and missing-file texts do.
    EXPECT_EQ(bad.second.find(" : "), std::string::npos) << bad.second;

    auto const missing = addSecurityContextInfo("/no/such.crt", certificates->clientKey(), "");
    EXPECT_FALSE(missing.first);
    EXPECT_NE(
        missing.second.find(" : Certificate/Private key file does not exists in `addSecurityContextInfo`."),
        std::string::npos);

    // The tunnel that stands is not touched; the next connection uses the context now installed.
    EXPECT_TRUE(lastStatus().first);
    // The standing tunnel has to be stopped to get a new connection. The count becomes 2, one
    // tunnel from create() and one from this start, which also shows that the two failed calls
    // left a usable context.
    call("stop");
    call("start");
    ASSERT_TRUE(waitUntil([&] { return reflector.tunnelsAccepted() == 2; }));
    ASSERT_TRUE(waitConnected());
}

TEST_F(PortBridgeBundle, ShutdownWhileConnectedStopsTheTunnel)
{
    create();
    ASSERT_TRUE(reflector.nextTunnel());
    ASSERT_TRUE(waitConnected());
    host->getServiceRepo()->remove("tunnel");
    // Read without waiting, so the removal must have stopped the tunnel by the time it returns.
    // The count of 1 shows that no second tunnel was accepted up to then.
    EXPECT_EQ(lastStatus(), std::make_pair(false, std::string("WebTunnel is successfully disconnected.")));
    EXPECT_EQ(reflector.tunnelsAccepted(), 1);
}

TEST_F(PortBridgeBundle, AReflectorThatTheConfiguredAuthorityDoesNotVouchForIsRefused)
{
    // A second authority with the same user and password, so the login can't be what makes the
    // connection fail. It is declared before impostor, which is built from it and is therefore
    // destroyed first.
    TestCertificates other;
    TunnelReflector impostor(other, "dev-7@dom-1", "pw");
    create(impostor.base());
    // The reported failure is awaited first; without it, zero counts could simply mean that no
    // attempt had been made yet.
    ASSERT_TRUE(waitStatus("WebTunnel connection is failed"));
    EXPECT_EQ(impostor.attempts(), 0); // the handshake ended before any credentials were sent
    EXPECT_EQ(impostor.challenges(), 0);
}

} // namespace
