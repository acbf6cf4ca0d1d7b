#include <arvolt/testsupport/TunnelReflector.h>

#include <Poco/Buffer.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/ThreadPool.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace arvolt {
namespace testsupport {

using Poco::Net::WebSocket;
using Poco::WebTunnel::Frame;

std::string const tunnelProtocol = "com.appinf.webtunnel.server/1.0";

struct TunnelEnd::State
{
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::mutex sendMutex;
    // Kept from frame to frame, so that the test's end costs no allocation and one copy a frame: the
    // benchmark charges what this end spends to the tunnel.
    std::vector<char> sendBuffer; // under sendMutex
    Poco::Buffer<char> receiveBuffer{0};
    bool finished = false;
};

TunnelEnd::TunnelEnd(std::shared_ptr<WebSocket> socket) : socket_(std::move(socket)), state_(new State)
{
    socket_->setReceiveTimeout(Poco::Timespan(30, 0));
}

TunnelEnd::~TunnelEnd() = default;

void TunnelEnd::open(std::uint16_t channel, std::uint16_t port)
{
    std::string const bytes = Frame::open(channel, port).write();
    std::lock_guard<std::mutex> lock(state_->sendMutex);
    socket_->sendFrame(bytes.data(), static_cast<int>(bytes.size()), WebSocket::FRAME_BINARY);
}

void TunnelEnd::send(std::uint16_t channel, char const* data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(state_->sendMutex);
    std::vector<char>& bytes = state_->sendBuffer;
    bytes.resize(Frame::HEADER_SIZE + length);
    Frame::writeHeader(Frame::DATA, channel, bytes.data());
    std::copy(data, data + length, bytes.begin() + Frame::HEADER_SIZE);
    socket_->sendFrame(bytes.data(), static_cast<int>(bytes.size()), WebSocket::FRAME_BINARY);
}

Frame TunnelEnd::receive()
{
    Poco::Buffer<char>& buffer = state_->receiveBuffer;
    for (;;) {
        int flags = 0;
        buffer.resize(0, false);
        int const n = socket_->receiveFrame(buffer, flags);
        int const op = flags & WebSocket::FRAME_OP_BITMASK;
        if ((n == 0 && flags == 0) || op == WebSocket::FRAME_OP_CLOSE) {
            throw Poco::IOException("the tunnel ended");
        }
        if (op == WebSocket::FRAME_OP_BINARY) {
            return Frame::read(buffer.begin(), buffer.size());
        }
    }
}

void TunnelEnd::close(bool graceful)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->finished) {
            return;
        }
        state_->finished = true;
    }
    try {
        std::lock_guard<std::mutex> lock(state_->sendMutex);
        if (graceful) {
            socket_->shutdown(); // the close frame
        } else {
            socket_->close(); // the connection ends without a close frame
        }
    } catch (Poco::Exception const&) {
        // the device went first
    }
    state_->changed.notify_all();
}

bool TunnelEnd::finished() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->finished;
}

void TunnelEnd::waitFinished() const
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->finished; });
}

class TunnelReflectorPrivate : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const&) override;
    void handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

    std::string user;
    std::string password;
    Poco::ThreadPool pool{2, 32};
    std::unique_ptr<Poco::Net::HTTPServer> server;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string mode = "tunnel";
    std::string lastPath;
    std::map<std::string, std::string> lastHeaders;
    int attempts = 0;
    int challenges = 0;
    int closeStatus = 0;
    int active = 0;
    bool stopping = false;
    std::deque<std::shared_ptr<TunnelEnd>> waiting;
    std::vector<std::shared_ptr<TunnelEnd>> handedOut;
};

namespace {

class Handler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit Handler(TunnelReflectorPrivate& owner) : owner_(owner) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override
    {
        {
            std::lock_guard<std::mutex> lock(owner_.mutex);
            ++owner_.active;
        }
        try {
            owner_.handle(request, response);
        } catch (Poco::Exception const&) {
            // the device went away during the exchange
        }
        std::lock_guard<std::mutex> lock(owner_.mutex);
        --owner_.active;
        owner_.changed.notify_all();
    }

private:
    TunnelReflectorPrivate& owner_;
};

// The factory belongs to the reflector, not to the server.
class Borrowed : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit Borrowed(TunnelReflectorPrivate& owner) : owner_(owner) {}

    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const& request) override
    {
        return owner_.createRequestHandler(request);
    }

private:
    TunnelReflectorPrivate& owner_;
};

void answer(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status)
{
    response.setStatusAndReason(status);
    response.setContentLength(0);
    response.send();
}

} // namespace

Poco::Net::HTTPRequestHandler*
TunnelReflectorPrivate::createRequestHandler(Poco::Net::HTTPServerRequest const&)
{
    return new Handler(*this);
}

void TunnelReflectorPrivate::handle(Poco::Net::HTTPServerRequest& request,
                                    Poco::Net::HTTPServerResponse& response)
{
    std::string current;
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = mode;
        lastPath = request.getURI();
        lastHeaders.clear();
        for (auto const& header : request) {
            lastHeaders[header.first] = header.second;
        }
        if (!request.hasCredentials()) {
            ++challenges;
        }
    }
    if (!request.hasCredentials()) {
        response.set("WWW-Authenticate", "Basic realm=\"reflector\"");
        answer(response, Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED);
        return;
    }
    Poco::Net::HTTPBasicCredentials const credentials(request);
    if (credentials.getUsername() != user || credentials.getPassword() != password) {
        response.set("X-PTTH-Error", "bad device credentials");
        answer(response, Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++attempts;
    }
    if (current.rfind("redirect:", 0) == 0) {
        response.set("Location", current.substr(9));
        answer(response, Poco::Net::HTTPResponse::HTTP_FOUND);
        return;
    }
    if (current == "refuse") {
        response.set("X-PTTH-Error", "device not registered");
        answer(response, Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
        return;
    }
    if (current == "tunnel") {
        response.set("Sec-WebSocket-Protocol", tunnelProtocol);
    }
    auto socket = std::make_shared<WebSocket>(request, response);
    if (current == "notoken") {
        char buffer[256];
        int flags = 0;
        socket->setReceiveTimeout(Poco::Timespan(30, 0));
        int const n = socket->receiveFrame(buffer, sizeof buffer, flags);
        if ((flags & WebSocket::FRAME_OP_BITMASK) == WebSocket::FRAME_OP_CLOSE && n >= 2) {
            std::lock_guard<std::mutex> lock(mutex);
            closeStatus =
                (static_cast<unsigned char>(buffer[0]) << 8) | static_cast<unsigned char>(buffer[1]);
        }
        return;
    }
    auto end = std::make_shared<TunnelEnd>(socket);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            return;
        }
        waiting.push_back(end);
        handedOut.push_back(end);
    }
    changed.notify_all();
    end->waitFinished(); // the server connection holds the tunnel until the test or the reflector ends it
}

TunnelReflector::TunnelReflector(TestCertificates const& certificates, std::string const& user,
                                 std::string const& password)
    : d_(new TunnelReflectorPrivate)
{
    d_->user = user;
    d_->password = password;
    Poco::Net::Context::Ptr context(
        new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, certificates.serverKey(),
                               certificates.serverCertificate(), "", Poco::Net::Context::VERIFY_NONE));
    Poco::Net::SecureServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, context);
    d_->server.reset(
        new Poco::Net::HTTPServer(new Borrowed(*d_), d_->pool, socket, new Poco::Net::HTTPServerParams));
    d_->server->start();
}

TunnelReflector::~TunnelReflector()
{
    std::vector<std::shared_ptr<TunnelEnd>> ends;
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->stopping = true;
        ends = d_->handedOut;
    }
    d_->server->stopAll(true);
    for (auto const& end : ends) {
        end->close(false);
    }
    std::unique_lock<std::mutex> lock(d_->mutex);
    d_->changed.wait(lock, [this] { return d_->active == 0; });
    lock.unlock();
    d_->server.reset();
    d_->pool.joinAll();
}

std::uint16_t TunnelReflector::port() const
{
    return d_->server->port();
}

std::string TunnelReflector::base() const
{
    return "https://127.0.0.1:" + std::to_string(port());
}

void TunnelReflector::setMode(std::string const& mode)
{
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->mode = mode;
}

std::shared_ptr<TunnelEnd> TunnelReflector::nextTunnel(std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> lock(d_->mutex);
    if (!d_->changed.wait_for(lock, deadline, [this] { return !d_->waiting.empty(); })) {
        return nullptr;
    }
    auto end = d_->waiting.front();
    d_->waiting.pop_front();
    return end;
}

int TunnelReflector::tunnelsAccepted() const
{
    std::lock_guard<std::mutex> lock(d_->mutex);
    return static_cast<int>(d_->handedOut.size());
}

int TunnelReflector::attempts() const
{
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->attempts;
}

int TunnelReflector::challenges() const
{
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->challenges;
}

std::string TunnelReflector::lastPath() const
{
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->lastPath;
}

std::map<std::string, std::string> TunnelReflector::lastHeaders() const
{
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->lastHeaders;
}

int TunnelReflector::closeStatus() const
{
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->closeStatus;
}

namespace {

class Echo : public Poco::Net::TCPServerConnection
{
public:
    using Poco::Net::TCPServerConnection::TCPServerConnection;

    void run() override
    {
        std::vector<char> buffer(64 * 1024);
        try {
            for (int n; (n = socket().receiveBytes(buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
                socket().sendBytes(buffer.data(), n);
            }
        } catch (Poco::Exception const&) {
            // the peer went away
        }
    }
};

} // namespace

struct EchoServer::Server
{
    Poco::Net::TCPServer server{new Poco::Net::TCPServerConnectionFactoryImpl<Echo>(),
                                Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 0))};
};

EchoServer::EchoServer() : server_(new Server)
{
    server_->server.start();
}

EchoServer::~EchoServer()
{
    server_->server.stop(); // a connection still open ends when its peer closes
}

std::uint16_t EchoServer::port() const
{
    return server_->server.port();
}

} // namespace testsupport
} // namespace arvolt
