/*
 * Tests the agent that keeps a web tunnel open, first its refusals at init, then its reconnect
 * loop against a local reflector with real TLS. In the loop tests a reflector mode decides how the
 * next attempt ends, nextTunnel hands over the far end of a tunnel that stood, and the results are
 * read from the status stream and the captured log. The loop works in the background, so tests
 * wait for a state before they compare histories. A test takes the next tunnel before it waits for
 * the connected status, since the status of the previous tunnel could satisfy that wait too early.
 */
#include "WebTunnelAgent.h"

#include <arvolt/mockyard/DummyArvolt.h>
#include <arvolt/service/DelayCalculator.h>
#include <arvolt/service/ServiceExceptions.h>
#include <arvolt/service/ServiceStatusHelper.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/testsupport/HostilePeer.h>
#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TestCertificates.h>
#include <arvolt/testsupport/TunnelReflector.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSSessionInstantiator.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/TemporaryFile.h>
#include <Poco/WebTunnel/Frame.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using arvolt::ServiceInitException;
using arvolt::testsupport::ScopedCapture;
using arvolt::tunnelagent::ConfigOptions;
using arvolt::tunnelagent::ConnectOptions;
using arvolt::tunnelagent::WebTunnelAgent;

// Init puts this in front of the last error it logged to form the text of its exception.
std::string const reason = "Service initialization failed. Reason: ";
std::string const portsReason = "Failed to connect to the remote server.Check the ports configuration!";

TEST(WebTunnelAgent, RefusesPortProblemsAndPlainReflectorsAtInit)
{
    // One refused configuration: the options that differ, and the error records it must leave in
    // order.
    struct Case
    {
        char const* ports;
        int httpPort;
        std::string uri;
        std::vector<std::string> log; // ERROR records, the last one the reason
    };
    std::string const https = "https://127.0.0.1:1/";
    // 0 and 65536 lie just outside the valid range 1 to 65535. A lone separator yields an empty
    // list, and "22" is a valid list that lacks the HTTP port 8080. In the last row 8000 is in the
    // list, so the plain http address is the one thing left to refuse.
    Case const cases[] = {
        {"", 8000, https, {"No ports defined in the WebTunnel configuration.", portsReason}},
        {"22;0", 8000, https, {"Out-of-range port number specified in configuration: 0", portsReason}},
        {"65536", 8000, https, {"Out-of-range port number specified in configuration: 65536", portsReason}},
        {";",
         8000,
         https,
         {"Port forwarder list is empty.",
          "Port (8000) not in list of forwarded ports.Check the ports configuration!"}},
        {"22",
         8080,
         https,
         {"Configured port doesn't exists in the Port forwarder list.",
          "Port (8080) not in list of forwarded ports.Check the ports configuration!"}},
        {"22;80,8000",
         8000,
         "http://127.0.0.1:1/",
         {"WebTunnelAgent Configuration: ReflectorURI must use https"}},
    };
    arvolt::core::streamcore::StreamRepository streams(Poco::Logger::get("portbridge-agent-test"), '.');
    for (Case const& c : cases) {
        Poco::Logger& logger = Poco::Logger::get("portbridge-agent-test");
        // Capture and agent are new for each row, so no record or state of one case reaches the
        // next.
        ScopedCapture capture(logger);
        WebTunnelAgent agent(logger);
        ConnectOptions options;
        options.ports = c.ports;
        options.httpPort = c.httpPort;
        options.reflectorUri = c.uri;
        try {
            agent.init(streams, ConfigOptions(), options);
            ADD_FAILURE() << c.ports << ": init succeeded";
        } catch (ServiceInitException const& e) {
            EXPECT_EQ(e.what(), reason + c.log.back()) << c.ports;
        }
        // The whole list is compared, so an extra error record fails the case as much as a missing
        // one.
        EXPECT_EQ(capture.channel().texts(Poco::Message::PRIO_ERROR), c.log) << c.ports;
    }
}

TEST(WebTunnelAgent, AWordAmongThePortsFailsWithTheParserErrorAlone)
{
    Poco::Logger& logger = Poco::Logger::get("portbridge-agent-test");
    ScopedCapture capture(logger);
    WebTunnelAgent agent(logger);
    ConnectOptions options;
    options.ports = "22;ssh";
    arvolt::core::streamcore::StreamRepository streams(Poco::Logger::get("portbridge-agent-test"), '.');
    // The number parser's exception leaves init as it is, not wrapped in a ServiceInitException,
    // and no record of any priority is written.
    EXPECT_THROW(agent.init(streams, ConfigOptions(), options), Poco::SyntaxException);
    EXPECT_TRUE(capture.channel().texts().empty());
}

using arvolt::testsupport::EchoServer;
using arvolt::testsupport::TestCertificates;
using arvolt::testsupport::TunnelEnd;
using arvolt::testsupport::TunnelReflector;
using arvolt::testsupport::waitUntil;
using Poco::WebTunnel::Frame;
using Status = std::tuple<bool, int, std::string>;

std::string const connected = "WebTunnel connection is successful.";
std::string const disconnected = "WebTunnel is successfully disconnected.";
// Start of the log line that announces a delay; delays() expects the number right after it.
std::string const reconnect = "Will reconnect to Remote server ";

// An agent of a running agent host, its status stream kept long, against the test's reflector.
class AgentLoop : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The time scale belongs to the process, not to one agent, so the teardown puts it back to
        // 1 for the suites that follow.
        arvolt::DelayCalculator::setTimeScaleForTesting(10);
        certificates = new TestCertificates();
        Poco::Net::initializeSSL();
        Poco::Net::HTTPSSessionInstantiator::registerInstantiator();
        // The certificates must exist before this context loads their CA file. Strict verification
        // with that CA as the sole trust root (the last argument leaves out the default ones)
        // means the TLS connections succeed only with certificates issued by the test's own
        // authority.
        Poco::Net::Context::Ptr client(new Poco::Net::Context(Poco::Net::Context::TLSV1_2_CLIENT_USE, "", "",
                                                              certificates->caFile(),
                                                              Poco::Net::Context::VERIFY_STRICT, 9, false));
        // The agent is given no context of its own, so the process-wide default client context is
        // the one to set. The handler rejects a certificate that fails verification instead of
        // asking.
        Poco::Net::SSLManager::instance().initializeClient(
            nullptr, new Poco::Net::RejectCertificateHandler(false), client);
    }

    static void TearDownTestSuite()
    {
        Poco::Net::HTTPSSessionInstantiator::unregisterInstantiator();
        delete certificates;
        arvolt::DelayCalculator::setTimeScaleForTesting(1);
    }

    void SetUp() override
    {
        base.createDirectories();
        host.reset(new arvolt::DummyArvolt(base.path() + "/agent", base.path() + "/agent.log"));
        auto& streams = *host->getStreamRepo();
        auto* type = host->getStreamTypeRepo()->Get("ServiceStatus").Get(arvolt::utils::Version(2, 0, 0));
        // Room for 1000 samples, so that the early statuses are still there when a test indexes
        // the history from its start.
        status = new arvolt::HistoryStream(type, 1000);
        // Registered before init, under the same service and name as in config, so the agent's
        // reports land in the stream the fixture reads.
        streams.add(arvolt::serviceStatusStreamPath(streams, "PortBridge", "tunnel"), status);
        ConnectOptions options;
        options.domainId = "dom-1";
        options.deviceId = "dev-7";
        options.userName = "dev-7@dom-1";
        options.devicePassword = "pw";
        options.host = "127.0.0.1";
        options.ports = std::to_string(echo.port());
        // The HTTP port must be among the forwarded ports or init refuses the configuration, hence
        // the echo port in both places.
        options.httpPort = echo.port();
        options.reflectorUri = reflector.base() + "/tunnel";
        agent.init(streams, config, options);
        // Kept for tests that start a further agent with a changed address.
        connectOptions = options;
    }

    // The agent goes first because its loop writes to streams that belong to the host. Some tests
    // have already shut it down, and a repeated shutdown is allowed.
    void TearDown() override
    {
        agent.shutdown();
        host->shutdown();
    }

    // Copies the status history, oldest first, so back() is the current state and index 0 is the
    // one written by init.
    std::vector<Status> statuses() const
    {
        std::vector<Status> all;
        for (auto const& s : status->getAll()) {
            all.emplace_back(s.GetBool(s.EntryId("Active"), 0), s.GetInt8(s.EntryId("ErrNo"), 0),
                             s.GetString(s.EntryId("ErrDescription")));
        }
        return all;
    }

    // Looks at the newest status alone. A state that comes and goes between two polls can be
    // missed, so wait for states that last until the test acts again. Returns false if the status
    // does not appear in time.
    bool waitStatus(Status const& wanted)
    {
        return waitUntil([&] {
            auto const all = statuses();
            return !all.empty() && all.back() == wanted;
        });
    }

    // The delays announced so far, in seconds.
    std::vector<double> delays()
    {
        // The list is rebuilt from the captured log on each call, so clearing the capture also
        // empties it. The number is read from behind the prefix, and atof stops at the first
        // character that does not belong to it.
        std::vector<double> found;
        for (std::string const& text : capture.channel().texts()) {
            if (text.rfind(reconnect, 0) == 0) {
                found.push_back(std::atof(text.c_str() + reconnect.size()));
            }
        }
        return found;
    }

    static TestCertificates* certificates;
    // These two names have to match the ones in the status stream path built in SetUp.
    ConfigOptions config{"tunnel", "PortBridge"};
    ConnectOptions connectOptions;
    Poco::TemporaryFile base;
    std::unique_ptr<arvolt::DummyArvolt> host;
    EchoServer echo;
    // Accepts the same user and password that SetUp puts in the options.
    TunnelReflector reflector{*certificates, "dev-7@dom-1", "pw"};
    Poco::Logger& logger = Poco::Logger::get("portbridge-loop-test");
    ScopedCapture capture{logger};
    arvolt::HistoryStream* status = nullptr;
    // Declared last and so destroyed first, while the logger, capture, reflector and host it works
    // with still exist.
    WebTunnelAgent agent{logger};
};

TestCertificates* AgentLoop::certificates = nullptr;

TEST_F(AgentLoop, DelaysGrowAfterFailuresAndResetAfterASuccess)
{
    EXPECT_EQ(statuses(), std::vector<Status>{Status(false, 0, "")});
    // Set before the agent is enabled, so that the first attempt is already refused.
    reflector.setMode("refuse");
    agent.enableConnection(true);
    // Three delays are the least that can show growth twice.
    ASSERT_TRUE(waitUntil([&] { return delays().size() >= 3; }));
    reflector.setMode("tunnel");
    std::shared_ptr<TunnelEnd> tunnel = reflector.nextTunnel();
    ASSERT_TRUE(tunnel);
    ASSERT_TRUE(waitStatus(Status(true, 0, connected)));
    std::vector<double> const grown = delays();
    EXPECT_LT(grown[0], grown[1]);
    EXPECT_LT(grown[1], grown[2]);
    auto const all = statuses();
    // Enabling starts by taking down whatever stood before, so a disconnect comes between the idle
    // status of init and the first failure.
    EXPECT_EQ(all[1], Status(false, 1, disconnected));
    EXPECT_EQ(all[2], Status(false, -1, "WebTunnel connection is failed"));

    // After the tunnel that stood closes, the first failure waits the reset delay again.
    reflector.setMode("refuse");
    // The reflector may have refused more than three times before the mode changed, so the next
    // delay is found by the count. With four delays so far, it is the one at index 4.
    std::size_t const before = grown.size();
    tunnel->close();
    ASSERT_TRUE(waitUntil([&] { return delays().size() > before; }));
    EXPECT_EQ(delays()[before], grown[0]);
}

TEST_F(AgentLoop, ADroppedTunnelReconnectsAtOnce)
{
    agent.enableConnection(true);
    std::shared_ptr<TunnelEnd> first = reflector.nextTunnel();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitStatus(Status(true, 0, connected)));
    // Leaves only what follows the drop, so the log can be compared from index 0.
    capture.channel().clear();
    // Passing false drops the connection without a closing handshake, which the agent reports as
    // unexpected.
    first->close(false);
    std::shared_ptr<TunnelEnd> second = reflector.nextTunnel();
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitStatus(Status(true, 0, connected)));
    // A fresh start of the loop, not a retry after a delay.
    std::vector<std::string> const log = capture.channel().texts();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "WebTunnel connection unexpectedly closed.");
    EXPECT_EQ(log[1], "WebTunnelAgent connection initiated for Device [dev-7].");
    EXPECT_TRUE(delays().empty());
    auto const all = statuses();
    // The fresh start writes its own disconnect first, which puts it directly before the connected
    // status.
    EXPECT_EQ(all[all.size() - 2], Status(false, 1, disconnected));

    // The forwarded ports work through the new tunnel.
    second->open(5, echo.port());
    second->send(5, "again");
    std::string got;
    // The echo may arrive in several frames, so payloads are gathered until the five bytes of
    // "again" are complete.
    while (got.size() < 5) {
        got += second->receive().payload;
    }
    EXPECT_EQ(got, "again");
}

TEST_F(AgentLoop, AFrameOverTheLimitClosesTheTunnelWithAnErrorAndItComesBack)
{
    agent.enableConnection(true);
    std::shared_ptr<TunnelEnd> first = reflector.nextTunnel();
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitStatus(Status(true, 0, connected)));
    first->open(1, echo.port());
    // One byte more than a frame may carry. The frame is written out here and sent raw, so the
    // limit is met at the agent's end.
    first->sendRaw(Frame{Frame::DATA, 1, std::string(Frame::MAX_PAYLOAD + 1, 'o')}.write());
    EXPECT_TRUE(capture.channel().waitFor("WebTunnel connection closed due to error."));
    // Reads whatever is still on the way until the closed tunnel makes receive throw; the close
    // status is checked after that.
    EXPECT_THROW(
        for (;;) { first->receive(); }, Poco::IOException);
    EXPECT_EQ(first->closeStatus(), Poco::Net::WebSocket::WS_PAYLOAD_TOO_BIG);

    std::shared_ptr<TunnelEnd> second = reflector.nextTunnel();
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitStatus(Status(true, 0, connected)));
    second->open(1, echo.port());
    // Exactly the limit must still pass, so together with the frame above this pins the limit as
    // inclusive.
    second->send(1, std::string(Frame::MAX_PAYLOAD, 'i'));
    std::string got;
    while (got.size() < Frame::MAX_PAYLOAD) {
        got += second->receive().payload;
    }
    EXPECT_EQ(got, std::string(Frame::MAX_PAYLOAD, 'i'));
}

TEST_F(AgentLoop, RefusedAttemptsAreReportedAndARedirectIsFollowed)
{
    reflector.setMode("notoken");
    agent.enableConnection(true);
    ASSERT_TRUE(waitStatus(Status(false, -2, "WebTunnel unsupported protocol.")));
    reflector.setMode("redirect:/moved");
    // A redirect ends the attempt with result 2 and is reported as a status of its own. The new
    // address is used by the next attempt, which is why the mode changes to "tunnel" only after
    // this wait.
    ASSERT_TRUE(waitStatus(Status(false, 2, "unknown error")));
    reflector.setMode("tunnel");
    ASSERT_TRUE(reflector.nextTunnel());
    ASSERT_TRUE(waitStatus(Status(true, 0, connected)));
    EXPECT_EQ(reflector.lastPath(), "/moved");
    // The refused attempts were followed by announced delays, unlike a dropped tunnel.
    EXPECT_FALSE(delays().empty());

    agent.enableConnection(false);
    // No wait is needed: the disconnect is written by the time enableConnection(false) returns.
    EXPECT_EQ(statuses().back(), Status(false, 1, disconnected));
    agent.enableConnection(false); // already off: nothing
    EXPECT_EQ(statuses().back(), Status(false, 1, disconnected));
}

// Races the report of a closed tunnel, which restarts the loop, against a disable and enable from
// the caller. The overlap depends on timing, so it is tried 20 times, and each round must end with
// a connected agent.
TEST_F(AgentLoop, AStartAndACloseReportAtTheSameMomentStartOneLoop)
{
    agent.enableConnection(true);
    std::shared_ptr<TunnelEnd> tunnel = reflector.nextTunnel();
    ASSERT_TRUE(tunnel);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(waitStatus(Status(true, 0, connected))) << round;
        std::atomic<bool> closing{false};
        arvolt::testsupport::runBothOrAbort(
            [&] {
                // Raised just before the close; the other side waits for it, which brings the two
                // calls close together.
                closing = true;
                tunnel->close(false);
            },
            [&] { return closing.load(); },
            [&] {
                agent.enableConnection(false);
                agent.enableConnection(true);
            },
            "start and close report");
        // The tunnel that stands last; an earlier one of the round was already taken down.
        std::shared_ptr<TunnelEnd> next = reflector.nextTunnel();
        ASSERT_TRUE(next) << round;
        ASSERT_TRUE(waitStatus(Status(true, 0, connected))) << round;
        // A zero timeout takes just the tunnels that are already queued. The last one is the
        // tunnel still standing, and the next round must close that one, not one already gone.
        while (auto later = reflector.nextTunnel(std::chrono::milliseconds(0))) {
            next = later;
        }
        tunnel = next;
    }
    agent.shutdown();
    // Shutdown returns after the loop has ended, so a loop left over from the rounds could not
    // hide behind a later status.
    EXPECT_EQ(statuses().back(), Status(false, 1, disconnected));
}

TEST_F(AgentLoop, ShutdownWhileConnectedEndsTheTunnelForGood)
{
    agent.enableConnection(true);
    std::shared_ptr<TunnelEnd> tunnel = reflector.nextTunnel();
    ASSERT_TRUE(tunnel);
    ASSERT_TRUE(waitStatus(Status(true, 0, connected)));
    agent.shutdown();
    EXPECT_EQ(statuses().back(), Status(false, 1, disconnected));
    // Counted after shutdown wrote its disconnect, so the difference at the end belongs to the
    // calls below.
    std::size_t const written = statuses().size();
    // Removes the record of the first start, which the search below would otherwise find.
    capture.channel().clear();
    agent.enableConnection(false);
    agent.enableConnection(true); // no loop starts after shutdown
    agent.shutdown();             // a second one only waits
    EXPECT_FALSE(capture.channel().contains("connection initiated"));
    EXPECT_EQ(statuses().size(), written + 1); // the disable's own disconnect, nothing after
}

// Stops an agent whose attempt hangs, once before the peer has seen a request and once after, when
// the answer comes too slowly. In both cases disabling must cancel the attempt instead of waiting
// for the session's timeout.
TEST_F(AgentLoop, StopEndsAConnectionAttemptInFlightAtOnce)
{
    using Behaviour = arvolt::testsupport::HostilePeer::Behaviour;
    struct Case
    {
        char const* what;
        arvolt::testsupport::HostilePeer::Play play;
    };
    for (Case const& c : {Case{"silent TLS peer", {Behaviour::Silent, 0, "", 0}},
                          Case{"trickling peer", {Behaviour::Trickle, 101, "", 0}}}) {
        SCOPED_TRACE(c.what);
        arvolt::testsupport::HostilePeer peer(certificates->serverCertificate(), certificates->serverKey());
        peer.play({c.play});
        ConnectOptions options = connectOptions;
        options.reflectorUri = peer.url("https", "/tunnel");
        // It uses the same config as the fixture's agent and so reports to the same status stream.
        // The fixture's agent stays disabled here, so the newest status comes from this one.
        WebTunnelAgent stalled(logger);
        stalled.init(*host->getStreamRepo(), config, options);
        stalled.enableConnection(true);
        bool const trickle = c.play.behaviour == Behaviour::Trickle;
        // The silent peer never gets as far as a request line, so an accepted connection has to do
        // as the sign that the attempt is under way.
        ASSERT_TRUE(
            waitUntil([&] { return trickle ? !peer.requestLines().empty() : peer.connections() > 0; }));
        // Run on another thread so that the test can put a bound on how long the call takes.
        auto stopping = std::async(std::launch::async, [&] { stalled.enableConnection(false); });
        // Within a second; the bound is generous for a loaded machine, far below the session's 60 s.
        ASSERT_EQ(stopping.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(statuses().back(), Status(false, 1, disconnected));
        // The peer must see its connection closed, which shows that the socket is released and not
        // just abandoned.
        EXPECT_TRUE(waitUntil([&] { return peer.closedByClient() > 0; }));
        EXPECT_TRUE(capture.channel().contains("the attempt was cancelled"));
        // Enabled again, it tries again.
        int const before = peer.connections();
        stalled.enableConnection(true);
        EXPECT_TRUE(waitUntil([&] { return peer.connections() > before; }));
        // Shutdown has to cut short the second attempt in the same way as the disable did the
        // first.
        auto shuttingDown = std::async(std::launch::async, [&] { stalled.shutdown(); });
        ASSERT_EQ(shuttingDown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
}

} // namespace
