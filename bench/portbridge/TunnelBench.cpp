// Bytes through the remote-access tunnel: the reflector's end of a tunnel (TLS WebSocket on loopback)
// writes 16 KiB to a channel that the device's port forwarder carries to a loopback echo server, and
// reads the echo back. Beside it, the same 16 KiB written by a Poco client WebSocket over TLS to a
// Poco server WebSocket that echoes them, with the same client context and cipher list and the same
// server context. Goal: the tunnel keeps at least 50 % of the plain WebSocket's bytes per second,
// that is at most twice its time per round trip. The second pair keeps 8 blocks of 16 KiB in flight
// on each (a block goes out whenever one came back), so the tunnel's windows and its grants are in
// the path; the same goal.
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

std::size_t const inFlight = 8;
// Blocks one repetition of the pipelined pair moves: 1 MiB.
std::size_t const pipelinedBlocks = 64;

// Moves `blocks` blocks through an echo with up to `inFlight` of them out at a time.
template <typename Send, typename Receive> void pipeline(std::size_t blocks, Send send, Receive receive)
{
    std::size_t sent = 0;
    std::size_t received = 0;
    std::size_t const total = blocks * writeSize;
    while (received < total) {
        while (sent < total && sent - received + writeSize <= inFlight * writeSize) {
            send();
            sent += writeSize;
        }
        received += receive();
    }
}

// The tunnel of every repetition, made once: the repetitions are short and many, so they interleave
// finely with the baseline's, and a repetition times round trips only.
class TunnelSetup
{
public:
    TunnelSetup() : reflector_(tls().certificates, "dev@dom", "pw"), handler_(logger())
    {
        arvolt::tunnelagent::ConnectOptions options;
        options.deviceId = "dev";
        options.domainId = "dom";
        options.userName = "dev@dom";
        options.devicePassword = "pw";
        options.host = "127.0.0.1";
        options.httpPort = echo_.port();
        options.reflectorUri = reflector_.base() + "/";
        handler_.init(options, {echo_.port()});
        if (handler_.connect() != 0) {
            error_ = "the tunnel did not come up";
            return;
        }
        tunnel_ = reflector_.nextTunnel();
        if (!tunnel_) {
            error_ = "the reflector got no tunnel";
            return;
        }
        tunnel_->open(1, echo_.port());
    }

    ~TunnelSetup() { handler_.disconnect(); }

    TunnelSetup(TunnelSetup const&) = delete;
    TunnelSetup& operator=(TunnelSetup const&) = delete;

    std::string const& error() const { return error_; }
    arvolt::testsupport::TunnelEnd& tunnel() { return *tunnel_; }

private:
    static Poco::Logger& logger()
    {
        Poco::Logger& logger = Poco::Logger::get("TunnelBench");
        logger.setLevel(Poco::Message::PRIO_ERROR);
        return logger;
    }

    arvolt::testsupport::EchoServer echo_;
    arvolt::testsupport::TunnelReflector reflector_;
    arvolt::tunnelagent::WebTunnelConnectionHandler handler_;
    std::shared_ptr<arvolt::testsupport::TunnelEnd> tunnel_;
    std::string error_;
};

// One tunnel for both of its benchmarks; a repetition leaves nothing in flight.
TunnelSetup& tunnelSetup()
{
    static TunnelSetup setup;
    return setup;
}

void BM_TunnelEcho(benchmark::State& state)
{
    TunnelSetup& setup = tunnelSetup();
    if (!setup.error().empty()) {
        state.SkipWithError(setup.error().c_str());
        return;
    }
    arvolt::testsupport::TunnelEnd& tunnel = setup.tunnel();
    std::string const block(writeSize, 'x');
    for (auto _ : state) {
        tunnel.send(1, block);
        drain(writeSize, [&] { return tunnel.receive().payload.size(); });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * writeSize));
    state.SetLabel("baseline=BM_PocoWebSocketEcho goal=2 judged=median");
}

void BM_TunnelEchoEightInFlight(benchmark::State& state)
{
    TunnelSetup& setup = tunnelSetup();
    if (!setup.error().empty()) {
        state.SkipWithError(setup.error().c_str());
        return;
    }
    arvolt::testsupport::TunnelEnd& tunnel = setup.tunnel();
    std::string const block(writeSize, 'x');
    for (auto _ : state) {
        pipeline(
            pipelinedBlocks, [&] { tunnel.send(1, block); }, [&] { return tunnel.receive().payload.size(); });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pipelinedBlocks * writeSize));
    state.SetLabel("baseline=BM_PocoWebSocketEchoEightInFlight goal=2 judged=median");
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

// The baseline's server and connection, made once like the tunnel.
class WebSocketSetup
{
public:
    WebSocketSetup()
        : socket_(Poco::Net::SocketAddress("127.0.0.1", 0), 64, tls().server()),
          server_(new EchoFactory, socket_, new Poco::Net::HTTPServerParams)
    {
        server_.start();
        Poco::Net::HTTPSClientSession session("127.0.0.1", server_.port(), tls().client);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/",
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        client_.reset(new WebSocket(session, request, response));
        client_->setNoDelay(true);
    }

    ~WebSocketSetup()
    {
        client_->shutdown();
        server_.stopAll(true);
    }

    WebSocketSetup(WebSocketSetup const&) = delete;
    WebSocketSetup& operator=(WebSocketSetup const&) = delete;

    WebSocket& client() { return *client_; }

private:
    Poco::Net::SecureServerSocket socket_;
    Poco::Net::HTTPServer server_;
    std::unique_ptr<WebSocket> client_;
};

WebSocketSetup& webSocketSetup()
{
    static WebSocketSetup setup;
    return setup;
}

// One echoed frame's bytes.
std::size_t receiveEcho(WebSocket& client, Poco::Buffer<char>& buffer)
{
    int flags = 0;
    buffer.resize(0, false);
    int const n = client.receiveFrame(buffer, flags);
    if (n <= 0) {
        throw std::runtime_error("the echo server went away");
    }
    return static_cast<std::size_t>(n);
}

void BM_PocoWebSocketEcho(benchmark::State& state)
{
    WebSocketSetup& setup = webSocketSetup();
    WebSocket& client = setup.client();
    std::string const block(writeSize, 'x');
    Poco::Buffer<char> buffer(0);
    for (auto _ : state) {
        client.sendFrame(block.data(), static_cast<int>(block.size()), WebSocket::FRAME_BINARY);
        drain(writeSize, [&] { return receiveEcho(client, buffer); });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * writeSize));
}

void BM_PocoWebSocketEchoEightInFlight(benchmark::State& state)
{
    WebSocketSetup& setup = webSocketSetup();
    WebSocket& client = setup.client();
    std::string const block(writeSize, 'x');
    Poco::Buffer<char> buffer(0);
    for (auto _ : state) {
        pipeline(
            pipelinedBlocks,
            [&] { client.sendFrame(block.data(), static_cast<int>(block.size()), WebSocket::FRAME_BINARY); },
            [&] { return receiveEcho(client, buffer); });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pipelinedBlocks * writeSize));
}

} // namespace

// A round trip wakes a thread on each side (the tunnel's more of them), and on this kind of machine a
// wake-up's cost changes several times over with where the threads land: many short repetitions of
// both, interleaved, judged on their medians.
BENCHMARK(BM_PocoWebSocketEcho)->UseRealTime()->Iterations(100)->Repetitions(61)->DisplayAggregatesOnly(true);
BENCHMARK(BM_TunnelEcho)->UseRealTime()->Iterations(100)->Repetitions(61)->DisplayAggregatesOnly(true);
BENCHMARK(BM_PocoWebSocketEchoEightInFlight)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(61)
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_TunnelEchoEightInFlight)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(61)
    ->DisplayAggregatesOnly(true);
