/*
 * Tests a single tunnel connection below the agent's loop: connect makes one attempt and returns a
 * result code, and there are no retries or delays here. The handler talks over verified TLS to a
 * local reflector whose mode sets the answer, while an echo server stands behind the forwarded
 * port. State carries over between calls on one handler, above all a stored redirect, so the order
 * of the attempts inside a test matters. The end of a tunnel shows in the log and in the closed
 * event.
 */
#include "WebTunnelConnectionHandler.h"

#include <Poco/WebTunnel/Frame.h>

#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TestCertificates.h>
#include <arvolt/testsupport/TunnelReflector.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPSSessionInstantiator.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace {

using arvolt::testsupport::EchoServer;
using arvolt::testsupport::ScopedCapture;
using arvolt::testsupport::TestCertificates;
using arvolt::testsupport::TunnelEnd;
using arvolt::testsupport::TunnelReflector;
using arvolt::tunnelagent::ConnectOptions;
using arvolt::tunnelagent::WebTunnelConnectionHandler;
using Poco::WebTunnel::Frame;

// WebSocket subprotocol the handler must offer in its request.
std::string const token = "com.appinf.webtunnel.server/1.0";

// Counts closed events. The counter is atomic because the event can come from the connection's own
// thread while the test polls.
struct ClosedCounter
{
    std::atomic<int> closes{0};
    void onClosed(void const*) { ++closes; }
};

class WebTunnelConnectionHandlerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        certificates = new TestCertificates();
        Poco::Net::initializeSSL();
        Poco::Net::HTTPSSessionInstantiator::registerInstantiator();
        // Must be in place before the first connect, which verifies the reflector strictly against
        // the test's CA.
        Poco::Net::Context::Ptr client(new Poco::Net::Context(Poco::Net::Context::TLSV1_2_CLIENT_USE, "", "",
                                                              certificates->caFile(),
                                                              Poco::Net::Context::VERIFY_STRICT, 9, false));
        Poco::Net::SSLManager::instance().initializeClient(
            nullptr, new Poco::Net::RejectCertificateHandler(false), client);
    }

    static void TearDownTestSuite()
    {
        Poco::Net::HTTPSSessionInstantiator::unregisterInstantiator();
        delete certificates;
    }

    void SetUp() override
    {
        options.domainId = "dom-1";
        options.deviceId = "dev-7";
        options.deviceName = "Scanner \"A\"";
        options.userName = "dev-7@dom-1";
        options.devicePassword = "pw";
        options.host = "127.0.0.1";
        // Above the 16-bit range on purpose: the header carries 70000 - 65536 = 4464.
        options.httpPort = 70000;
        // The query shows that the whole path and query, not just the path, reach the reflector.
        options.reflectorUri = reflector.base() + "/tunnel?x=1";
    }

    // Runs after tests that have already disconnected too, which works because a disconnect
    // without a tunnel also succeeds.
    void TearDown() override { handler.disconnect(); }

    std::string base() const { return reflector.base(); }

    static TestCertificates* certificates;
    EchoServer echo;
    TunnelReflector reflector{*certificates, "dev-7@dom-1", "pw"};
    Poco::Logger& logger = Poco::Logger::get("portbridge-handler-test");
    ScopedCapture capture{logger};
    ConnectOptions options;
    // Destroyed before the reflector, options and capture above it, as members go in reverse
    // order.
    WebTunnelConnectionHandler handler{logger};
};

TestCertificates* WebTunnelConnectionHandlerTest::certificates = nullptr;

TEST_F(WebTunnelConnectionHandlerTest, ConnectsAfterTheChallengeAndCarriesBytesWhole)
{
    handler.init(options, {echo.port()});
    ASSERT_EQ(handler.connect(), 0);
    // The credentials are sent in answer to the challenge within the same connect call, so the
    // caller sees one successful attempt.
    EXPECT_EQ(reflector.challenges(), 1);
    EXPECT_EQ(reflector.lastPath(), "/tunnel?x=1");
    auto headers = reflector.lastHeaders();
    EXPECT_EQ(headers["Sec-WebSocket-Protocol"], token);
    EXPECT_EQ(headers["Device-HttpPort"], "device;httpPort=4464");
    EXPECT_EQ(headers["Device-Name"], "device;name=\"Scanner \"A\"\"");
    // Only the start is compared; what follows the parenthesis is left open.
    EXPECT_EQ(headers["Device-UserAgent"].rfind("WebTunnelAgent/1.4 (", 0), 0u);

    std::shared_ptr<TunnelEnd> remote = reflector.nextTunnel();
    ASSERT_TRUE(remote);
    remote->open(1, echo.port());
    remote->open(2, echo.port());
    std::string const first(50000, 'q');
    remote->send(1, first);
    remote->send(2, "two");
    std::map<Poco::UInt16, std::string> got;
    // Frames of the two channels may come interleaved and in pieces, so they are sorted by channel
    // until 50000 and 3 bytes are there. Reading an unseen channel through the map just creates an
    // empty string.
    while (got[1].size() < first.size() || got[2].size() < 3) {
        Frame const f = remote->receive();
        ASSERT_EQ(f.opcode, Frame::DATA);
        got[f.channel] += f.payload;
    }
    EXPECT_EQ(got[1], first);
    EXPECT_EQ(got[2], "two");

    ClosedCounter counter;
    handler.closed += Poco::delegate(&counter, &ClosedCounter::onClosed);
    remote->close();
    EXPECT_TRUE(capture.channel().waitFor("WebTunnel connection gracefully closed."));
    // The log record and the event are waited for separately, so the test does not depend on which
    // comes first.
    EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return counter.closes.load() == 1; }));
    // The counter is a local, so it has to be unsubscribed before the teardown disconnects the
    // handler.
    handler.closed -= Poco::delegate(&counter, &ClosedCounter::onClosed);
    EXPECT_EQ(handler.disconnect(), 1);
}

TEST_F(WebTunnelConnectionHandlerTest, ADroppedConnectionIsReportedAsUnexpected)
{
    handler.init(options, {echo.port()});
    ASSERT_EQ(handler.connect(), 0);
    std::shared_ptr<TunnelEnd> remote = reflector.nextTunnel();
    ASSERT_TRUE(remote);
    remote->close(false);
    EXPECT_TRUE(capture.channel().waitFor("WebTunnel connection unexpectedly closed."));
}

// Walks one handler through the results of connect: 0 for a tunnel, 2 for a redirect to try next,
// -1 for a failure and -2 for a server without the tunnel protocol. Disconnect answers 1.
TEST_F(WebTunnelConnectionHandlerTest, RefusalsGiveTheirResults)
{
    handler.init(options, {echo.port()});
    reflector.setMode("notoken");
    EXPECT_EQ(handler.connect(), -2);
    // 1002 is the WebSocket code for a protocol error: the handler closes the upgraded connection
    // itself when the protocol is not confirmed.
    EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return reflector.closeStatus() == 1002; }));
    EXPECT_TRUE(capture.channel().contains("does not support the WebTunnel protocol."));

    reflector.setMode("refuse");
    EXPECT_EQ(handler.connect(), -1);
    EXPECT_TRUE(capture.channel().contains("\" : device not registered"));

    // A relative Location keeps the reflector's scheme and authority; the next attempt goes there.
    reflector.setMode("redirect:/elsewhere");
    EXPECT_EQ(handler.connect(), 2);
    EXPECT_TRUE(capture.channel().contains("Redirected to \"" + base() + "/elsewhere"));
    reflector.setMode("tunnel");
    EXPECT_EQ(handler.connect(), 0);
    EXPECT_EQ(reflector.lastPath(), "/elsewhere");
    EXPECT_EQ(handler.disconnect(), 1);

    // An absolute https Location is followed; the redirect survives success until an attempt fails.
    reflector.setMode("redirect:" + base() + "/other?y=2");
    EXPECT_EQ(handler.connect(), 2);
    reflector.setMode("tunnel");
    EXPECT_EQ(handler.connect(), 0);
    EXPECT_EQ(reflector.lastPath(), "/other?y=2");
    EXPECT_EQ(handler.disconnect(), 1);

    reflector.setMode("redirect:http://127.0.0.1:1/plain");
    EXPECT_EQ(handler.connect(), -1); // the target was the redirect; a non-TLS one is refused
    EXPECT_TRUE(capture.channel().contains("not https"));
    reflector.setMode("refuse");
    EXPECT_EQ(handler.connect(), -1);
    // This attempt names the configured address again and no longer "/other", as the refused http
    // redirect before it was a failure.
    EXPECT_TRUE(
        capture.channel().contains("Connecting device \"dev-7\" to Remote server \"" + options.reflectorUri));
    reflector.setMode("tunnel");
    EXPECT_EQ(handler.connect(), 0);
    EXPECT_EQ(reflector.lastPath(), "/tunnel?x=1"); // the failure cleared the redirect

    // Checks every record of the test, across all results, for the password in front of a closing
    // quote.
    for (std::string const& line : capture.channel().texts()) {
        EXPECT_EQ(line.find("pw\""), std::string::npos) << line;
    }
}

TEST_F(WebTunnelConnectionHandlerTest, WrongCredentialsAreRefusedWithTheReflectorsReason)
{
    handler.init(options, {echo.port()});
    // Changing the domain alone is enough to be refused, and setting it back takes effect on the
    // next connect without another init.
    handler.updateConfig("dom-2", "pw");
    EXPECT_EQ(handler.connect(), -1);
    EXPECT_TRUE(capture.channel().contains("bad device credentials"));
    handler.updateConfig("dom-1", "pw");
    EXPECT_EQ(handler.connect(), 0);
}

TEST_F(WebTunnelConnectionHandlerTest, DisconnectWithoutATunnelSucceeds)
{
    handler.init(options, {echo.port()});
    // Having nothing to close counts as success, and the record still names the configured device
    // and address.
    EXPECT_EQ(handler.disconnect(), 1);
    EXPECT_TRUE(capture.channel().contains("Disconnected device \"dev-7\" from Remote server \"" +
                                           options.reflectorUri + "\"."));
}

} // namespace
