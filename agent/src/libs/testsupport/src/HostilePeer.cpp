/*
 * Plays a badly behaved HTTP or HTTPS server on loopback. One acceptor thread takes connections,
 * picks a play for each by its order of arrival and starts a handler thread, which usually reads
 * the request, misbehaves as told and then holds the connection until the client closes it. The
 * mutex guards the plays, request lines, descriptors and handler threads; the counters and the
 * stop flag are atomic. Each wait is short or can be broken by a socket shutdown, so that
 * destruction can stop and join the threads.
 */
#include <arvolt/testsupport/HostilePeer.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <openssl/ssl.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace arvolt {
namespace testsupport {

class HostilePeerPrivate
{
public:
    void accept();
    void serve(Poco::Net::StreamSocket socket, HostilePeer::Play const& play);
    // The request head and, when asked, its declared body; false when the client went first.
    bool readRequest(Poco::Net::StreamSocket& socket, bool withBody = true);
    // Waits the time, or until the client closes (true) or the peer stops.
    bool clientClosedWithin(Poco::Net::StreamSocket& socket, std::chrono::milliseconds time);
    // False when the client has gone.
    bool sendAll(Poco::Net::StreamSocket& socket, std::string const& data);
    // Until the bytes are sent or the peer stops; false when the client has gone.
    bool sendFiller(Poco::Net::StreamSocket& socket, std::uint64_t bytes);
    // The first `atOnce` bytes at once, then one byte each `pause`; false when the client has gone.
    bool trickle(Poco::Net::StreamSocket& socket, std::string const& bytes, std::size_t atOnce,
                 std::chrono::milliseconds pause);
    // Holds the connection until the client closes it or the peer stops.
    void hold(Poco::Net::StreamSocket& socket);

    // Null for a plain HTTP peer; otherwise a connection is wrapped with it after the behaviours
    // that work below TLS have been dealt with.
    Poco::Net::Context::Ptr context;
    Poco::Net::ServerSocket server;
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    // Raised by whichever function notices the client leaving, so a caller must know whether its
    // callee has counted already.
    std::atomic<int> closed{0};
    mutable std::mutex mutex;
    // One silent play is there from the start, so a connection that comes before play() is called
    // has an entry to use.
    std::vector<HostilePeer::Play> plays{{HostilePeer::Behaviour::Silent, 0, "", 0}};
    std::vector<std::string> lines;
    // Descriptors of the connections still being served, which the destructor shuts down to wake
    // handlers blocked in a read or a write.
    std::vector<int> sockets;
    std::vector<std::thread> handlers;
    std::thread acceptor;
};

namespace {

// The longest single wait on a served connection before the stop flag is looked at again.
std::chrono::milliseconds const slice{100};

// Builds the response head. An empty length leaves out Content-Length, and then only the end of
// the connection ends the body.
std::string head(int status, std::string const& length)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Peer\r\nContent-Type: application/json\r\n";
    if (!length.empty()) {
        text += "Content-Length: " + length + "\r\n";
    }
    return text + "Connection: close\r\n\r\n";
}

} // namespace

void HostilePeerPrivate::accept()
{
    while (!stopping) {
        try {
            // Waits at most 100 ms, so that the loop sees the stop flag even when nobody connects.
            if (!server.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ)) {
                continue;
            }
            Poco::Net::StreamSocket socket = server.acceptConnection();
            std::lock_guard<std::mutex> lock(mutex);
            // Connections take the plays in order and the last play repeats: with two plays, the
            // first connection gets index 0 and the second and all later ones index 1.
            HostilePeer::Play const play = plays[std::min<std::size_t>(accepted, plays.size() - 1)];
            ++accepted;
            sockets.push_back(socket.impl()->sockfd());
            handlers.emplace_back([this, socket, play]() mutable {
                // A client that goes while the peer writes must not end the test program; blocked in
                // the peer's threads only, so that a SIGPIPE of the code under test still shows.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                serve(socket, play);
                // Forgotten before it closes, so that no later shutdown reaches a reused number.
                {
                    std::lock_guard<std::mutex> guard(mutex);
                    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket.impl()->sockfd()),
                                  sockets.end());
                }
                socket.close();
            });
        } catch (Poco::Exception const&) {
            // a connection that went before it was taken
        }
    }
}

// The socket is taken by value: wrapping it for TLS below replaces this copy only, and the handler
// keeps the plain socket that it forgets and closes afterwards.
void HostilePeerPrivate::serve(Poco::Net::StreamSocket socket, HostilePeer::Play const& play)
{
    try {
        // Decided before the TLS wrapping, so a TLS client does not even get an answer to its
        // handshake.
        if (play.behaviour == HostilePeer::Behaviour::Silent) {
            hold(socket);
            return;
        }
        // Also below TLS: the play's body goes out as raw bytes, followed by a zero byte about
        // every 50 ms, whatever the client sends.
        if (play.behaviour == HostilePeer::Behaviour::RawTrickle) {
            if (!sendAll(socket, play.body)) {
                ++closed;
                return;
            }
            // A close seen during the wait is counted there, so only a failed send is counted in
            // this loop.
            while (!stopping && !clientClosedWithin(socket, std::chrono::milliseconds(50))) {
                if (!sendAll(socket, std::string(1, '\0'))) {
                    ++closed;
                    return;
                }
            }
            return;
        }
        if (!context.isNull()) {
            socket = Poco::Net::SecureStreamSocket::attach(socket, context);
        }
        bool const deaf = play.behaviour == HostilePeer::Behaviour::Deaf;
        // A deaf peer asks for the head only. Body bytes that came in the same read are taken too,
        // but the rest stays unread and can block a client with a large upload.
        if (!readRequest(socket, !deaf)) {
            ++closed;
            return;
        }
        if (deaf) {
            // Not a byte more is read, not even to see the client go.
            while (!stopping) {
                socket.poll(Poco::Timespan(std::chrono::microseconds(slice).count()),
                            Poco::Net::Socket::SELECT_ERROR);
            }
            return;
        }
        bool sent = true;
        switch (play.behaviour) {
        case HostilePeer::Behaviour::Answer:
            // Declares the larger of the two sizes. A body of 10 bytes with bytes 0 declares 10
            // and is complete; with bytes 50 it declares 50, sends 10 and closes.
            sent =
                sendAll(socket, head(play.status,
                                     std::to_string(std::max<std::uint64_t>(play.bytes, play.body.size()))) +
                                    play.body);
            if (sent && play.bytes > play.body.size()) {
                return; // closed short of what it declared
            }
            break;
        case HostilePeer::Behaviour::Huge:
            // The declared length is true here: that many spaces follow, unless the client goes or
            // the peer stops.
            sent = sendAll(socket, head(play.status, std::to_string(play.bytes))) &&
                   sendFiller(socket, play.bytes);
            break;
        case HostilePeer::Behaviour::Undeclared:
            sent = sendAll(socket, head(play.status, "")) && sendFiller(socket, play.bytes);
            if (sent) {
                return; // the close ends the body
            }
            break;
        case HostilePeer::Behaviour::Endless:
            // The count is out of reach in practice, so this ends when the client goes or the peer
            // stops.
            sent = sendAll(socket, head(play.status, "")) && sendFiller(socket, UINT64_MAX);
            break;
        case HostilePeer::Behaviour::Trickle:
            // Even the head comes byte by byte, one every five seconds, so a client that restarts
            // its timeout at each byte waits for over an hour. A false result has already been
            // counted.
            if (!trickle(socket, head(play.status, "1000") + std::string(1000, 'x'), 1,
                         std::chrono::milliseconds(5000))) {
                return;
            }
            break;
        case HostilePeer::Behaviour::SlowBody: {
            std::string const start = head(play.status, "1000");
            // The whole head is sent at once and only the body drips: 1000 bytes at 200 ms each
            // take about 200 seconds.
            if (!trickle(socket, start + std::string(1000, 'x'), start.size(),
                         std::chrono::milliseconds(200))) {
                return;
            }
            break;
        }
        // Only Mute gets this far, and goes on to be held without an answer; the other three have
        // returned above.
        case HostilePeer::Behaviour::Silent:
        case HostilePeer::Behaviour::Mute:
        case HostilePeer::Behaviour::Deaf:
        case HostilePeer::Behaviour::RawTrickle:
            break;
        }
        if (!sent) {
            // The destructor's shutdown makes sends fail too. It sets the flag first, so such a
            // failure is not taken for a client that left.
            if (!stopping) {
                ++closed;
            }
            return;
        }
        // The answer is out, but the peer stays connected in spite of its "Connection: close",
        // leaving it to the client to close.
        hold(socket);
    } catch (Poco::Exception const&) {
        // a handshake the client gave up
        if (!stopping) {
            ++closed;
        }
    }
}

void HostilePeerPrivate::hold(Poco::Net::StreamSocket& socket)
{
    while (!stopping && !clientClosedWithin(socket, slice)) {
    }
}

bool HostilePeerPrivate::trickle(Poco::Net::StreamSocket& socket, std::string const& bytes,
                                 std::size_t atOnce, std::chrono::milliseconds pause)
{
    if (!sendAll(socket, bytes.substr(0, atOnce))) {
        ++closed;
        return false;
    }
    // A stop ends the loop early and still returns true, as the client has not gone.
    for (std::size_t i = atOnce; i < bytes.size() && !stopping; ++i) {
        // The pause doubles as the watch for a close, which is counted inside the call; the failed
        // sends here are counted on the spot.
        if (clientClosedWithin(socket, pause)) {
            return false;
        }
        if (!sendAll(socket, bytes.substr(i, 1))) {
            ++closed;
            return false;
        }
    }
    return true;
}

// Looks at the descriptor itself, below any TLS. What it discards may be encrypted records, so
// nothing can be read through TLS afterwards; it is called only once the request has been read or
// where TLS was not started.
bool HostilePeerPrivate::clientClosedWithin(Poco::Net::StreamSocket& socket, std::chrono::milliseconds time)
{
    auto const end = std::chrono::steady_clock::now() + time;
    while (!stopping && std::chrono::steady_clock::now() < end) {
        // A long wait is cut into slices: 5000 ms becomes polls of at most 100 ms with a look at
        // the stop flag between them.
        auto const left = std::chrono::duration_cast<std::chrono::microseconds>(
            std::min<std::chrono::steady_clock::duration>(end - std::chrono::steady_clock::now(), slice));
        // The end may pass between the loop's test and the subtraction, which gives a negative
        // rest; that becomes a poll without waiting.
        if (!socket.poll(Poco::Timespan(std::max<Poco::Timespan::TimeDiff>(0, left.count())),
                         Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR)) {
            continue;
        }
        char byte = 0;
        // Peeking takes nothing from the stream: 0 means the client closed its side, and an error
        // such as a reset counts as gone as well.
        int const n = ::recv(socket.impl()->sockfd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n <= 0) {
            ++closed;
            return true;
        }
        // Data the peer does not care for: discarded, so that the poll can wait again.
        char discard[4096];
        ::recv(socket.impl()->sockfd(), discard, sizeof discard, MSG_DONTWAIT);
    }
    return false;
}

bool HostilePeerPrivate::readRequest(Poco::Net::StreamSocket& socket, bool withBody)
{
    std::string text;
    char buffer[4096];
    std::size_t end = std::string::npos;
    // The head may arrive in several pieces, so the search runs over all the text received so far.
    while ((end = text.find("\r\n\r\n")) == std::string::npos) {
        int const n = socket.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t declared = 0;
    // Lower case lets the header be found however the client writes its name.
    std::string const lower = Poco::toLower(text.substr(0, end));
    std::size_t const at = lower.find("\r\ncontent-length:");
    if (at != std::string::npos) {
        // The searched text with its leading line break is 17 characters long, so the value starts
        // at offset 17. If this is the last header, no line break follows and the huge count makes
        // substr take all the rest.
        declared = Poco::NumberParser::parseUnsigned(
            Poco::trim(lower.substr(at + 17, lower.find("\r\n", at + 2) - at - 17)));
    }
    {
        // Recorded before the body is read, so a request whose upload breaks off is listed too.
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(text.substr(0, text.find("\r\n")));
    }
    // Body bytes that came along with the head count already: with 120 bytes received and the
    // empty line found at 100, 16 are body.
    std::size_t body = text.size() - end - 4;
    while (withBody && body < declared) {
        int const n = socket.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        body += static_cast<std::size_t>(n);
    }
    return true;
}

// Repeats until all bytes are taken, since one send may accept only a part. Exceptions become
// false, so that callers treat a lost client in one way.
bool HostilePeerPrivate::sendAll(Poco::Net::StreamSocket& socket, std::string const& data)
{
    try {
        std::size_t sent = 0;
        while (sent < data.size()) {
            int const n = socket.sendBytes(data.data() + sent, static_cast<int>(data.size() - sent));
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    } catch (Poco::Exception const&) {
        return false;
    }
}

bool HostilePeerPrivate::sendFiller(Poco::Net::StreamSocket& socket, std::uint64_t bytes)
{
    std::string const filler(65536, ' ');
    for (std::uint64_t sent = 0; sent < bytes && !stopping; sent += filler.size()) {
        // The last piece is cut to fit: 100000 bytes go out as 65536 and 34464.
        std::size_t const size =
            static_cast<std::size_t>(std::min<std::uint64_t>(filler.size(), bytes - sent));
        if (!sendAll(socket, filler.substr(0, size))) {
            return false;
        }
    }
    return true;
}

HostilePeer::HostilePeer(std::string const& certificateFile, std::string const& keyFile, Versions versions)
    : d(std::make_unique<HostilePeerPrivate>())
{
    // TLS needs both files; if either name is empty, the peer speaks plain HTTP.
    if (!certificateFile.empty() && !keyFile.empty()) {
        d->context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, keyFile, certificateFile, "",
                                            Poco::Net::Context::VERIFY_NONE);
        SSL_CTX* const ssl = d->context->sslContext();
        if (versions == Versions::Only13) {
            SSL_CTX_set_min_proto_version(ssl, TLS1_3_VERSION);
        } else if (versions == Versions::UpTo11) {
            // The system's policy would refuse the old versions before the client could.
            SSL_CTX_set_security_level(ssl, 0);
            SSL_CTX_set_min_proto_version(ssl, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(ssl, TLS1_1_VERSION);
        }
    }
    // Port 0 lets the system choose a free one, which port() reads back.
    d->server.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true);
    d->server.listen(64);
    // Started last, as the thread uses the context and the listening socket. Clients may connect
    // as soon as the constructor returns.
    d->acceptor = std::thread([this] { d->accept(); });
}

HostilePeer::~HostilePeer()
{
    d->stopping = true;
    // Joined before the handlers are collected, so that no connection or handler can be added
    // after that.
    d->acceptor.join();
    std::vector<std::thread> handlers;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (int const socket : d->sockets) {
            ::shutdown(socket, SHUT_RDWR);
        }
        // Moved out and joined without the lock: a handler takes the same mutex to forget its
        // socket, so joining under it would deadlock.
        handlers.swap(d->handlers);
    }
    for (std::thread& handler : handlers) {
        handler.join();
    }
}

void HostilePeer::play(std::vector<Play> const& plays)
{
    // Applies to connections accepted from now on. The position is not reset: after two
    // connections the next one takes index 2 of the new list, or its last play.
    std::lock_guard<std::mutex> lock(d->mutex);
    d->plays = plays;
}

std::uint16_t HostilePeer::port() const
{
    return d->server.address().port();
}

std::string HostilePeer::url(std::string const& scheme, std::string const& path) const
{
    return scheme + "://127.0.0.1:" + std::to_string(port()) + path;
}

int HostilePeer::connections() const
{
    return d->accepted;
}

int HostilePeer::closedByClient() const
{
    // Rises when a handler notices the close, which may be a little after it happened; a deaf peer
    // that has read the head does not notice it.
    return d->closed;
}

std::vector<std::string> HostilePeer::requestLines() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->lines;
}

} // namespace testsupport
} // namespace arvolt
