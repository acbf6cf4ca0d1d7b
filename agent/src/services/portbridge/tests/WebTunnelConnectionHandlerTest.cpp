#include "WebTunnelConnectionHandler.h"

#include <Poco/WebTunnel/Frame.h>

#include <arvolt/testsupport/LogCapture.h>
#include <arvolt/testsupport/TestCertificates.h>
#include <arvolt/testsupport/WaitUntil.h>

#include <Poco/Buffer.h>
#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/Net/AcceptCertificateHandler.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPSSessionInstantiator.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/WebSocket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

using arvolt::testsupport::ScopedCapture;
using arvolt::testsupport::TestCertificates;
using arvolt::tunnelagent::ConnectOptions;
using arvolt::tunnelagent::WebTunnelConnectionHandler;
using Poco::Net::WebSocket;
using Poco::WebTunnel::Frame;

std::string const token = "com.appinf.webtunnel.server/1.0";

class Echo : public Poco::Net::TCPServerConnection
{
public:
    using Poco::Net::TCPServerConnection::TCPServerConnection;
    void run() override
    {
        char buffer[4096];
        try {
            for (int n; (n = socket().receiveBytes(buffer, sizeof buffer)) > 0;) {
                socket().sendBytes(buffer, n);
            }
        } catch (Poco::Exception const&) {
        }
    }
};

// The test's reflector: challenges, checks the credentials and answers as its mode says.
struct Reflector : Poco::Net::HTTPRequestHandlerFactory
{
    std::mutex mutex;
    std::string mode = "tunnel"; // tunnel, notoken, redirect:<location>, refuse
    std::map<std::string, std::string> lastHeaders;
    std::string lastPath;
    std::promise<std::shared_ptr<WebSocket>> socket;
    std::promise<void> release;
    std::atomic<int> closeStatus{0};

    struct Handler : Poco::Net::HTTPRequestHandler
    {
        Reflector& r;
        explicit Handler(Reflector& owner) : r(owner) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request,
                           Poco::Net::HTTPServerResponse& response) override
        {
            std::string mode;
            {
                std::lock_guard<std::mutex> lock(r.mutex);
                mode = r.mode;
                r.lastPath = request.getURI();
                r.lastHeaders.clear();
                for (auto const& h : request) {
                    r.lastHeaders[h.first] = h.second;
                }
            }
            if (!request.hasCredentials()) {
                response.set("WWW-Authenticate", "Basic realm=\"reflector\"");
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED);
                response.setContentLength(0);
                response.send();
                return;
            }
            Poco::Net::HTTPBasicCredentials const credentials(request);
            if (credentials.getUsername() != "dev-7@dom-1" || credentials.getPassword() != "pw") {
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
                response.set("X-PTTH-Error", "bad device credentials");
                response.setContentLength(0);
                response.send();
                return;
            }
            if (mode.rfind("redirect:", 0) == 0) {
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_FOUND);
                response.set("Location", mode.substr(9));
                response.setContentLength(0);
                response.send();
                return;
            }
            if (mode == "refuse") {
                response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
                response.set("X-PTTH-Error", "device not registered");
                response.setContentLength(0);
                response.send();
                return;
            }
            if (mode == "tunnel") {
                response.set("Sec-WebSocket-Protocol", token);
            }
            auto ws = std::make_shared<WebSocket>(request, response);
            if (mode == "notoken") {
                char buffer[256];
                int flags = 0;
                ws->setReceiveTimeout(Poco::Timespan(10, 0));
                int const n = ws->receiveFrame(buffer, sizeof buffer, flags);
                if ((flags & WebSocket::FRAME_OP_BITMASK) == WebSocket::FRAME_OP_CLOSE && n >= 2) {
                    r.closeStatus =
                        (static_cast<unsigned char>(buffer[0]) << 8) | static_cast<unsigned char>(buffer[1]);
                }
                return;
            }
            r.socket.set_value(ws);
            r.release.get_future().wait();
        }
    };

    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const&) override
    {
        return new Handler(*this);
    }
};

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
        echo.start();
        Poco::Net::Context::Ptr context(
            new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, certificates->serverKey(),
                                   certificates->serverCertificate(), "", Poco::Net::Context::VERIFY_NONE));
        Poco::Net::SecureServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, context);
        server = std::make_unique<Poco::Net::HTTPServer>(reflector, socket, new Poco::Net::HTTPServerParams);
        server->start();
        options.domainId = "dom-1";
        options.deviceId = "dev-7";
        options.deviceName = "Scanner \"A\"";
        options.userName = "dev-7@dom-1";
        options.devicePassword = "pw";
        options.host = "127.0.0.1";
        options.httpPort = 70000;
        options.reflectorUri = base() + "/tunnel?x=1";
    }

    void TearDown() override
    {
        handler.disconnect();
        reflector->release.set_value();
        server->stop();
        echo.stop();
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(server->port()); }

    void setMode(std::string const& mode)
    {
        std::lock_guard<std::mutex> lock(reflector->mutex);
        reflector->mode = mode;
    }

    static TestCertificates* certificates;
    Poco::Net::TCPServer echo{new Poco::Net::TCPServerConnectionFactoryImpl<Echo>(),
                              Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0))};
    Reflector* reflector = new Reflector; // owned by the server
    std::unique_ptr<Poco::Net::HTTPServer> server;
    Poco::Logger& logger = Poco::Logger::get("portbridge-handler-test");
    ScopedCapture capture{logger};
    ConnectOptions options;
    WebTunnelConnectionHandler handler{logger};
};

TestCertificates* WebTunnelConnectionHandlerTest::certificates = nullptr;

TEST_F(WebTunnelConnectionHandlerTest, ConnectsAfterTheChallengeAndCarriesBytesWhole)
{
    handler.init(options, {echo.port()});
    ASSERT_EQ(handler.connect(), 0);
    {
        std::lock_guard<std::mutex> lock(reflector->mutex);
        EXPECT_EQ(reflector->lastPath, "/tunnel?x=1");
        EXPECT_EQ(reflector->lastHeaders["Sec-WebSocket-Protocol"], token);
        EXPECT_EQ(reflector->lastHeaders["Device-HttpPort"], "device;httpPort=4464");
        EXPECT_EQ(reflector->lastHeaders["Device-Name"], "device;name=\"Scanner \"A\"\"");
        EXPECT_EQ(reflector->lastHeaders["Device-UserAgent"].rfind("WebTunnelAgent/1.4 (", 0), 0u);
    }
    std::shared_ptr<WebSocket> remote = reflector->socket.get_future().get();
    remote->setReceiveTimeout(Poco::Timespan(10, 0));
    auto sendRemote = [&](Frame const& f) {
        std::string const b = f.write();
        remote->sendFrame(b.data(), static_cast<int>(b.size()), WebSocket::FRAME_BINARY);
    };
    sendRemote(Frame::open(1, echo.port()));
    sendRemote(Frame::open(2, echo.port()));
    std::string const first(50000, 'q');
    sendRemote(Frame{Frame::DATA, 1, first});
    sendRemote(Frame{Frame::DATA, 2, "two"});
    std::map<Poco::UInt16, std::string> got;
    while (got[1].size() < first.size() || got[2].size() < 3) {
        Poco::Buffer<char> buffer(0);
        int flags = 0;
        remote->receiveFrame(buffer, flags);
        Frame const f = Frame::read(buffer.begin(), buffer.size());
        ASSERT_EQ(f.opcode, Frame::DATA);
        got[f.channel] += f.payload;
    }
    EXPECT_EQ(got[1], first);
    EXPECT_EQ(got[2], "two");

    ClosedCounter counter;
    handler.closed += Poco::delegate(&counter, &ClosedCounter::onClosed);
    remote->shutdown();
    EXPECT_TRUE(capture.channel().waitFor("WebTunnel connection gracefully closed."));
    EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return counter.closes.load() == 1; }));
    handler.closed -= Poco::delegate(&counter, &ClosedCounter::onClosed);
    EXPECT_EQ(handler.disconnect(), 1);
}

TEST_F(WebTunnelConnectionHandlerTest, RefusalsGiveTheirResults)
{
    handler.init(options, {echo.port()});
    setMode("notoken");
    EXPECT_EQ(handler.connect(), -2);
    EXPECT_TRUE(arvolt::testsupport::waitUntil([&] { return reflector->closeStatus.load() == 1002; }));
    EXPECT_TRUE(capture.channel().contains("does not support the WebTunnel protocol."));

    setMode("refuse");
    EXPECT_EQ(handler.connect(), -1);
    EXPECT_TRUE(capture.channel().contains("device not registered"));

    setMode("redirect:/elsewhere");
    EXPECT_EQ(handler.connect(), 2);
    EXPECT_TRUE(capture.channel().contains("Redirected to \"" + base() + "/elsewhere"));
    setMode("redirect:http://127.0.0.1:1/plain");
    EXPECT_EQ(handler.connect(), -1); // the target was the redirect; a non-TLS one is refused
    EXPECT_TRUE(capture.channel().contains("not https"));
    setMode("refuse");
    EXPECT_EQ(handler.connect(), -1);
    EXPECT_TRUE(
        capture.channel().contains("Connecting device \"dev-7\" to Remote server \"" + options.reflectorUri));

    for (std::string const& line : capture.channel().texts()) {
        EXPECT_EQ(line.find("pw\""), std::string::npos) << line;
    }
}

TEST_F(WebTunnelConnectionHandlerTest, DisconnectWithoutATunnelSucceeds)
{
    handler.init(options, {echo.port()});
    EXPECT_EQ(handler.disconnect(), 1);
    EXPECT_TRUE(capture.channel().contains("Disconnected device \"dev-7\" from Remote server \"" +
                                           options.reflectorUri + "\"."));
}

} // namespace
