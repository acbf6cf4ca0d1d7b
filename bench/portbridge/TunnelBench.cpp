// Bytes through the remote-access tunnel: the reflector's end of a tunnel (TLS WebSocket on loopback)
// writes 16 KiB to a channel that the device's port forwarder carries to a loopback echo server, and
// reads the echo back. Beside it, the same 16 KiB written by a Poco client WebSocket over TLS to a
// Poco server WebSocket that echoes them, with the same client context and cipher list and the same
// server context. Goal: the tunnel keeps at least 50 % of the plain WebSocket's bytes per second,
// that is at most twice its time per round trip.
#include "SecurityContextFactory.h"
#include "WebTunnelConnectionHandler.h"

#include <arvolt/testsupport/TestCertificates.h>
#include <arvolt/testsupport/TunnelReflector.h>

#include <Poco/Buffer.h>
#include <Poco/Logger.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/HTTPSSessionInstantiator.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/WebSocket.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using arvolt::testsupport::TestCertificates;
using Poco::Net::WebSocket;

std::size_t const writeSize = 16 * 1024;

// The client context of the service, installed for the process as the service does.
struct Tls
{
    TestCertificates certificates;
    Poco::Net::Context::Ptr client;

    Tls()
    {
        Poco::Net::initializeSSL();
        Poco::Net::HTTPSSessionInstantiator::registerInstantiator();
        arvolt::tunnelagent::SecurityConnectOptions options;
        options.certificationAuthorityPath = certificates.caFile();
        client = arvolt::tunnelagent::SecurityContextFactory().getContextPtr(options);
        Poco::Net::SSLManager::instance().initializeClient(
            nullptr, new Poco::Net::RejectCertificateHandler(false), client);
    }

    // The reflector's server context, for the plain echo server as well.
    Poco::Net::Context::Ptr server() const
    {
        return new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, certificates.serverKey(),
                                      certificates.serverCertificate(), "", Poco::Net::Context::VERIFY_NONE);
    }
};

Tls& tls()
{
    static Tls instance;
    return instance;
}

// Reads frames until `expected` bytes came back.
template <typename Receive> void drain(std::size_t expected, Receive receive)
{
    std::size_t got = 0;
    while (got < expected) {
        got += receive();
    }
}

void BM_TunnelEcho(benchmark::State& state)
{
    Tls& t = tls();
    Poco::Logger& logger = Poco::Logger::get("TunnelBench");
    logger.setLevel(Poco::Message::PRIO_ERROR);
    arvolt::testsupport::EchoServer echo;
    arvolt::testsupport::TunnelReflector reflector(t.certificates, "dev@dom", "pw");
    arvolt::tunnelagent::ConnectOptions options;
    options.deviceId = "dev";
    options.domainId = "dom";
    options.userName = "dev@dom";
    options.devicePassword = "pw";
    options.host = "127.0.0.1";
    options.httpPort = echo.port();
    options.reflectorUri = reflector.base() + "/";
    arvolt::tunnelagent::WebTunnelConnectionHandler handler(logger);
    handler.init(options, {echo.port()});
    if (handler.connect() != 0) {
        state.SkipWithError("the tunnel did not come up");
        return;
    }
    std::shared_ptr<arvolt::testsupport::TunnelEnd> tunnel = reflector.nextTunnel();
    if (!tunnel) {
        state.SkipWithError("the reflector got no tunnel");
        return;
    }
    tunnel->open(1, echo.port());
    std::string const block(writeSize, 'x');
    for (auto _ : state) {
        tunnel->send(1, block);
        drain(writeSize, [&] { return tunnel->receive().payload.size(); });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * writeSize));
    state.SetLabel("baseline=BM_PocoWebSocketEcho goal=2");
    handler.disconnect();
}

class EchoHandler : public Poco::Net::HTTPRequestHandler
{
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override
    {
        WebSocket socket(request, response);
        Poco::Buffer<char> buffer(0);
        try {
            for (;;) {
                int flags = 0;
                buffer.resize(0, false);
                int const n = socket.receiveFrame(buffer, flags);
                if (n <= 0 || (flags & WebSocket::FRAME_OP_BITMASK) == WebSocket::FRAME_OP_CLOSE) {
                    break;
                }
                socket.sendFrame(buffer.begin(), n, WebSocket::FRAME_BINARY);
            }
        } catch (Poco::Exception const&) {
            // the client went away
        }
    }
};

class EchoFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const&) override
    {
        return new EchoHandler;
    }
};

void BM_PocoWebSocketEcho(benchmark::State& state)
{
    Tls& t = tls();
    Poco::Net::SecureServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, t.server());
    Poco::Net::HTTPServer server(new EchoFactory, socket, new Poco::Net::HTTPServerParams);
    server.start();
    {
        Poco::Net::HTTPSClientSession session("127.0.0.1", server.port(), t.client);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/",
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        WebSocket client(session, request, response);
        client.setNoDelay(true);
        std::string const block(writeSize, 'x');
        Poco::Buffer<char> buffer(0);
        for (auto _ : state) {
            client.sendFrame(block.data(), static_cast<int>(block.size()), WebSocket::FRAME_BINARY);
            drain(writeSize, [&] {
                int flags = 0;
                buffer.resize(0, false);
                int const n = client.receiveFrame(buffer, flags);
                if (n <= 0) {
                    throw std::runtime_error("the echo server went away");
                }
                return static_cast<std::size_t>(n);
            });
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * writeSize));
        client.shutdown();
    }
    server.stopAll(true);
}

} // namespace

// Loopback transfers vary from run to run: the ratio is taken on the fastest of five.
BENCHMARK(BM_PocoWebSocketEcho)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_TunnelEcho)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
