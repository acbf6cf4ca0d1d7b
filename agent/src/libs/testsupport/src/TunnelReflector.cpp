/*
 * Plays the server side of a web tunnel for tests. An HTTPS server on the loopback address asks
 * for Basic credentials, answers as the current mode says, and turns an upgraded connection into a
 * tunnel end that it queues for the test; the handler then stays with it until the end is closed.
 * A tunnel end has no reading thread of its own: whichever test thread waits reads the socket and
 * files what came for the others. Both directions of a channel opened here are counted against
 * windows. A plain TCP echo server stands beside it.
 */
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
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/ThreadPool.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace arvolt {
namespace testsupport {

using Poco::Net::WebSocket;
using Poco::WebTunnel::Frame;

std::string const tunnelProtocol = "com.appinf.webtunnel.server/1.0";

namespace {

// Bounds a whole wait in waitFor and, as the socket's receive timeout, a read that stalls in the
// middle of a message.
std::chrono::seconds const deviceTimeout(30);

} // namespace

// What the threads using one tunnel end share. `mutex` guards the bookkeeping and `io` the socket,
// and no code here holds both at once: a method changes the state under `mutex`, lets go, and then
// writes under `io`. Keep it so, or two threads taking them in different orders could block each
// other.
struct TunnelEnd::State
{
    // The windows of a channel this end opened.
    struct Windows
    {
        std::uint64_t send = Frame::CHANNEL_WINDOW;    // what the device still takes
        std::uint64_t receive = Frame::CHANNEL_WINDOW; // what the device may still send
        std::uint64_t taken = 0;                       // received by the test, not granted yet
        bool closing = false;                          // closed here; the device's close not seen yet
    };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Set by close() alone; a tunnel the device ended sets `ended` instead.
    bool finished = false;
    bool reading = false; // a thread reads the socket for every waiting one
    // While set, grant() gives nothing and `taken` goes on growing.
    bool grantsHeld = false;
    std::string ended; // why the tunnel ended; empty while it stands
    std::string fault; // how the device broke the framing
    int closeStatus = 0;
    unsigned pongs = 0;
    // Frames for receive(), in order of arrival. WINDOW frames and those of a closing channel are
    // used up in store() and never get here.
    std::deque<Frame> inbox;
    // Holds channels opened here until the device's CLOSE or ERROR. Frames on a number without an
    // entry pass uncounted.
    std::map<std::uint16_t, Windows> windows;

    // Every use of the socket, so that no two threads are inside its TLS session at once.
    std::mutex io;
    // Kept from frame to frame, so that the test's end costs no allocation and one copy a frame: the
    // benchmark charges what this end spends to the tunnel.
    std::vector<char> sendBuffer;        // under io
    Poco::Buffer<char> receiveBuffer{0}; // the reading thread's

    // Waits, reading the socket when no other thread does, until `ready` holds (under `lock`).
    template <typename Ready>
    void waitFor(std::unique_lock<std::mutex>& lock, WebSocket& socket, Ready ready);
    // Reads one message if one comes before the deadline.
    void readOne(WebSocket& socket, std::chrono::steady_clock::time_point deadline);
    void store(int length, int flags); // under mutex
    void write(WebSocket& socket, Frame::Opcode opcode, std::uint16_t channel, char const* data,
               std::size_t length);
    // Grants what the test took on a channel once it is at least `atLeast` (under mutex); 0 for none.
    std::uint32_t grant(std::uint16_t channel, std::uint64_t atLeast);
    void sendGrant(WebSocket& socket, std::uint16_t channel, std::uint32_t increment);
};

// One waiting thread becomes the reader while the others sleep on `changed`. After each read it
// wakes them all, because the message may have met another thread's condition, and if its own
// still fails it reads again.
template <typename Ready>
void TunnelEnd::State::waitFor(std::unique_lock<std::mutex>& lock, WebSocket& socket, Ready ready)
{
    auto const deadline = std::chrono::steady_clock::now() + deviceTimeout;
    // Tested before the failures below, so frames already in the inbox can still be received after
    // the tunnel has ended.
    while (!ready()) {
        if (!fault.empty()) {
            throw Poco::ProtocolException(fault);
        }
        if (!ended.empty()) {
            throw Poco::IOException(ended);
        }
        if (finished) {
            throw Poco::IOException("the tunnel was closed");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw Poco::TimeoutException("nothing came from the device in time");
        }
        if (reading) {
            changed.wait_until(lock, deadline);
            continue;
        }
        reading = true;
        // Released for the read: readOne takes `mutex` itself to store the message, and other
        // threads can send meanwhile.
        lock.unlock();
        std::string broken;
        try {
            readOne(socket, deadline);
        } catch (Poco::Exception const& e) {
            broken = e.displayText();
        }
        lock.lock();
        reading = false;
        // An end already recorded by store() keeps its reason.
        if (!broken.empty() && ended.empty()) {
            ended = broken;
        }
        changed.notify_all();
    }
}

// Returns without storing anything when the deadline passes or poll fails; waitFor then checks its
// condition and the time again. The wait in poll holds neither lock, so sends go on while the
// device is silent.
void TunnelEnd::State::readOne(WebSocket& socket, std::chrono::steady_clock::time_point deadline)
{
    bool buffered = false;
    {
        std::lock_guard<std::mutex> lock(io);
        buffered = socket.available() > 0; // bytes the TLS session holds already are not seen by poll
    }
    if (!buffered) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{socket.impl()->sockfd(), POLLIN, 0};
        // The cast to milliseconds cuts off fractions, so one is added: with 0.4 ms left poll
        // waits 1 ms instead of returning at once, over and over. A deadline already past counts
        // as 0.
        if (::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)) + 1) <= 0) {
            return;
        }
    }
    int flags = 0;
    int n = 0;
    try {
        std::lock_guard<std::mutex> lock(io);
        // receiveFrame appends to what the buffer holds, so it is emptied first; `false` because
        // the old content need not be kept.
        receiveBuffer.resize(0, false);
        n = socket.receiveFrame(receiveBuffer, flags);
    } catch (Poco::Net::WebSocketException const& e) {
        // Comes from the payload limit set in the constructor. It is recorded as the device's
        // fault, whereas other WebSocket errors go up to waitFor and count as the end of the
        // tunnel.
        if (e.code() != WebSocket::WS_ERR_PAYLOAD_TOO_BIG) {
            throw;
        }
        std::lock_guard<std::mutex> lock(mutex);
        fault = "the device sent a message longer than a frame";
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    store(n, flags);
}

// Sorts one message: it ends the tunnel, counts a pong, adjusts a window or goes to the inbox.
// Once `fault` or `ended` is set, a wait whose condition is not met throws.
void TunnelEnd::State::store(int length, int flags)
{
    int const op = flags & WebSocket::FRAME_OP_BITMASK;
    // Length and flags both 0 mean the connection is gone without a close frame; an empty message
    // still has flags.
    if ((length == 0 && flags == 0) || op == WebSocket::FRAME_OP_CLOSE) {
        if (op == WebSocket::FRAME_OP_CLOSE && length >= 2) {
            auto const* status = reinterpret_cast<unsigned char const*>(receiveBuffer.begin());
            // The status comes high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000. A close
            // frame without a status leaves the value as it was.
            closeStatus = (status[0] << 8) | status[1];
        }
        ended = "the tunnel ended";
        return;
    }
    if (op == WebSocket::FRAME_OP_PONG) {
        ++pongs;
        return;
    }
    if (op != WebSocket::FRAME_OP_BINARY) {
        return;
    }
    Frame frame;
    try {
        frame = Frame::read(receiveBuffer.begin(), receiveBuffer.size());
    } catch (Poco::DataFormatException const& e) {
        fault = "the device sent a malformed frame: " + e.message();
        return;
    }
    auto const it = windows.find(frame.channel);
    // Dropped without touching the windows, so nothing of a channel the test has closed reaches
    // the inbox. Erasing the entry is what lets open() use the number again.
    if (it != windows.end() && it->second.closing) {
        // What the device sent before it saw the close; its own close ends the channel here.
        if (frame.opcode == Frame::CLOSE || frame.opcode == Frame::ERROR) {
            windows.erase(it);
        }
        return;
    }
    switch (frame.opcode) {
    case Frame::WINDOW:
        if (it != windows.end()) {
            it->second.send += frame.increment();
        }
        return; // grants are this end's own business
    case Frame::DATA:
        if (it != windows.end()) {
            // With 10 bytes left, a payload of 10 is taken and leaves 0, while one of 11 is a
            // fault.
            if (frame.payload.size() > it->second.receive) {
                fault = "the device sent past the window of channel " + std::to_string(frame.channel);
                return;
            }
            it->second.receive -= frame.payload.size();
        }
        break;
    case Frame::CLOSE:
    case Frame::ERROR:
        if (it != windows.end()) {
            // The entry goes but the frame still reaches the inbox, so the test sees the close. A
            // send waiting for window on this channel stops waiting.
            windows.erase(it);
        }
        break;
    default:
        break;
    }
    inbox.push_back(std::move(frame));
}

// Puts header and payload into one buffer so that they leave as a single binary message. `data`
// may be null when `length` is 0. Call it without holding `mutex`.
void TunnelEnd::State::write(WebSocket& socket, Frame::Opcode opcode, std::uint16_t channel, char const* data,
                             std::size_t length)
{
    std::lock_guard<std::mutex> lock(io);
    sendBuffer.resize(Frame::HEADER_SIZE + length);
    Frame::writeHeader(opcode, channel, sendBuffer.data());
    std::copy(data, data + length, sendBuffer.begin() + Frame::HEADER_SIZE);
    socket.sendFrame(sendBuffer.data(), static_cast<int>(sendBuffer.size()), WebSocket::FRAME_BINARY);
}

// Moves what the test has taken back into the receive window and returns the amount. After 100
// bytes arrive and are taken, `receive` is 100 lower and `taken` is 100; the grant restores the
// one and clears the other. The caller must send the returned amount, or the device never learns
// of it.
std::uint32_t TunnelEnd::State::grant(std::uint16_t channel, std::uint64_t atLeast)
{
    auto const it = windows.find(channel);
    if (grantsHeld || it == windows.end() || it->second.closing || it->second.taken < atLeast) {
        return 0;
    }
    auto const increment = static_cast<std::uint32_t>(it->second.taken);
    // Raised before the grant is sent, so data the device sends in answer to it is not taken for
    // an overrun.
    it->second.receive += increment;
    it->second.taken = 0;
    return increment;
}

void TunnelEnd::State::sendGrant(WebSocket& socket, std::uint16_t channel, std::uint32_t increment)
{
    Frame const window = Frame::window(channel, increment);
    write(socket, Frame::WINDOW, channel, window.payload.data(), window.payload.size());
}

TunnelEnd::TunnelEnd(std::shared_ptr<WebSocket> socket) : socket_(std::move(socket)), state_(new State)
{
    socket_->setReceiveTimeout(Poco::Timespan(deviceTimeout.count(), 0));
    // A longer message makes receiveFrame throw, which readOne reports as a fault of the device.
    socket_->setMaxPayloadSize(static_cast<int>(Frame::MAX_SIZE));
}

TunnelEnd::~TunnelEnd() = default;

void TunnelEnd::open(std::uint16_t channel, std::uint16_t port)
{
    {
        // A number closed here serves again once the device answered the close.
        std::unique_lock<std::mutex> lock(state_->mutex);
        auto& windows = state_->windows;
        state_->waitFor(lock, *socket_, [&] {
            auto const it = windows.find(channel);
            return it == windows.end() || !it->second.closing;
        });
        // Entered before the OPEN goes out: another thread may read the device's answer at once,
        // and its data has to find a window to count against.
        windows[channel] = State::Windows();
    }
    Frame const frame = Frame::open(channel, port);
    state_->write(*socket_, Frame::OPEN, channel, frame.payload.data(), frame.payload.size());
}

// Splits the data into frames that fit both the largest payload and the window. Sending 10 bytes
// with 4 left in the window writes a frame of 4, then waits for a grant before the other 6. A
// length of 0 still sends one empty frame. On a channel without an entry only the payload size
// limits a frame.
void TunnelEnd::send(std::uint16_t channel, char const* data, std::size_t length)
{
    do {
        std::size_t chunk = std::min(length, Frame::MAX_PAYLOAD);
        {
            std::unique_lock<std::mutex> lock(state_->mutex);
            auto& windows = state_->windows;
            state_->waitFor(lock, *socket_, [&] {
                auto const it = windows.find(channel);
                return it == windows.end() || it->second.send > 0; // a channel not opened here has none
            });
            auto const it = windows.find(channel);
            if (it != windows.end()) {
                chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, it->second.send));
                // Taken off under the same lock as the check, so two senders cannot spend the same
                // bytes of window.
                it->second.send -= chunk;
            }
        }
        state_->write(*socket_, Frame::DATA, channel, data, chunk);
        data += chunk;
        length -= chunk;
    } while (length > 0);
}

void TunnelEnd::closeChannel(std::uint16_t channel)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto const it = state_->windows.find(channel);
        if (it != state_->windows.end()) {
            // Marked before the CLOSE is written, because another thread may read the device's
            // answer right away; unmarked, that answer would land in the inbox.
            it->second.closing = true;
        }
    }
    state_->write(*socket_, Frame::CLOSE, channel, nullptr, 0);
}

// Sends the bytes as they are, with no header added and no window charged, so a test can also send
// what is not a proper frame.
void TunnelEnd::sendRaw(std::string const& bytes)
{
    std::lock_guard<std::mutex> lock(state_->io);
    socket_->sendFrame(bytes.data(), static_cast<int>(bytes.size()), WebSocket::FRAME_BINARY);
}

// Taking a DATA frame is what earns the device new window, not its arrival, so a test that stops
// receiving makes the device run out.
Frame TunnelEnd::receive()
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->waitFor(lock, *socket_, [this] { return !state_->inbox.empty(); });
    Frame frame = std::move(state_->inbox.front());
    state_->inbox.pop_front();
    std::uint32_t increment = 0;
    auto const it = state_->windows.find(frame.channel);
    if (frame.opcode == Frame::DATA && it != state_->windows.end()) {
        it->second.taken += frame.payload.size();
        // Grants are saved up until WINDOW_RENEWAL bytes are taken, so that not every small frame
        // costs a WINDOW message.
        increment = state_->grant(frame.channel, Frame::WINDOW_RENEWAL);
    }
    lock.unlock();
    if (increment > 0) {
        state_->sendGrant(*socket_, frame.channel, increment);
    }
    return frame;
}

// True once a further pong arrives. A timeout, a fault or an ended tunnel gives false instead of
// an exception.
bool TunnelEnd::ping()
{
    try {
        unsigned before = 0;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // Read before the ping leaves, so a pong that another thread reads at once still
            // counts as newer.
            before = state_->pongs;
        }
        {
            std::lock_guard<std::mutex> lock(state_->io);
            socket_->sendFrame("ping", 4, WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PING);
        }
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->waitFor(lock, *socket_, [&] { return state_->pongs > before; });
        return true;
    } catch (Poco::Exception const&) {
        return false;
    }
}

// Holding sets the flag first, so the loop yields nothing. Letting go grants at once whatever was
// taken in the meantime, down to a single byte, without waiting for WINDOW_RENEWAL.
void TunnelEnd::holdGrants(bool hold)
{
    std::vector<std::pair<std::uint16_t, std::uint32_t>> grants;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->grantsHeld = hold;
        for (auto const& entry : state_->windows) {
            if (std::uint32_t const increment = state_->grant(entry.first, 1)) {
                grants.emplace_back(entry.first, increment);
            }
        }
    }
    // Sent after `mutex` is released, since write() takes `io`.
    for (auto const& g : grants) {
        state_->sendGrant(*socket_, g.first, g.second);
    }
}

// Bytes this end may still send. 0 means either a used-up window or a channel with no entry.
std::uint64_t TunnelEnd::window(std::uint16_t channel) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto const it = state_->windows.find(channel);
    return it == state_->windows.end() ? 0 : it->second.send;
}

int TunnelEnd::closeStatus() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->closeStatus;
}

// The first call decides how the tunnel ends; later ones do nothing. That lets the reflector's
// destructor close ends the test has closed already.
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
        std::lock_guard<std::mutex> lock(state_->io);
        if (graceful) {
            socket_->shutdown(); // the close frame
        } else {
            // Wakes a thread that waits in poll for the device (only the receive side: the TLS
            // session's close still goes out), then ends the connection without a close frame.
            ::shutdown(socket_->impl()->sockfd(), SHUT_RD);
            socket_->close();
        }
    } catch (Poco::Exception const&) {
        // the device went first
    }
    // Wakes the handler in waitFinished as well as threads in waitFor.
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

// Shared by the server's threads and the test. `mutex` guards the fields below it; the user and
// password are set before the server starts and only read afterwards.
class TunnelReflectorPrivate : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const&) override;
    void handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

    std::string user;
    std::string password;
    // A standing tunnel keeps one of these threads for as long as its handler waits, so 32 caps
    // the tunnels open at once.
    Poco::ThreadPool pool{2, 32};
    std::unique_ptr<Poco::Net::HTTPServer> server;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string mode = "tunnel";
    std::string lastPath;
    std::map<std::string, std::string> lastHeaders;
    // Requests with the right credentials, counted before the mode applies, so refused and
    // redirected ones are included. Those without credentials count in `challenges`.
    int attempts = 0;
    int challenges = 0;
    int closeStatus = 0;
    // Handlers now running; the destructor waits for 0 before it takes the server down.
    int active = 0;
    bool stopping = false;
    // Ends the test has not fetched yet. `handedOut` keeps every end, fetched or not, so that the
    // destructor can close them all.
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
        // Notified with the lock held: once the destructor sees 0 it may destroy `changed`, and it
        // cannot see that before this lock is released.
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

// Runs on a server thread, for as long as the tunnel stands if one is set up. The mode is copied
// at the start, so setMode affects later requests and not one under way.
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
            // A header that occurs more than once keeps its last value.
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
        // "redirect:" has 9 characters, so the mode "redirect:/next" sends the location "/next".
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
        // Set before the WebSocket is made, because its constructor sends the handshake answer
        // with these headers. Any other mode that gets this far upgrades without the protocol.
        response.set("Sec-WebSocket-Protocol", tunnelProtocol);
    }
    auto socket = std::make_shared<WebSocket>(request, response);
    if (current == "notoken") {
        char buffer[256];
        int flags = 0;
        socket->setReceiveTimeout(Poco::Timespan(30, 0));
        // Waits for one frame to learn which status the device closes with. No tunnel end is made
        // in this mode, so nextTunnel has nothing to return.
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
        // The destructor sets `stopping` and copies `handedOut` under this same mutex. An end is
        // therefore either in that copy and gets closed, or is given up here; otherwise this
        // handler could wait for ever.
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
    // Port 0 lets the system pick a free one, which port() reports.
    Poco::Net::SecureServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, context);
    d_->server.reset(
        new Poco::Net::HTTPServer(new Borrowed(*d_), d_->pool, socket, new Poco::Net::HTTPServerParams));
    d_->server->start();
}

// The order matters. Stopping the server ends its connections, but handlers parked in waitFinished
// wake only when their ends are closed. Only when no handler is active may the server go, and then
// the pool's threads are waited for.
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

// Hands out the oldest tunnel not yet fetched, or null when none comes before the deadline.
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

// Counts tunnels not fetched yet too, and does not go down when one closes.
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

// Set only in the "notoken" mode and 0 until then; a tunnel's own status is kept by its end.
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
            // receiveBytes returns 0 once the peer has closed its side, which ends the loop and
            // with it the connection.
            for (int n; (n = socket().receiveBytes(buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
                socket().sendBytes(buffer.data(), n);
            }
        } catch (Poco::Exception const&) {
            // the peer went away
        }
    }
};

} // namespace

// Listens on a port of the system's choice on the loopback address. The TCPServer takes over the
// factory created here.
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
