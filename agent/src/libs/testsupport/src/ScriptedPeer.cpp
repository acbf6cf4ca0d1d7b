/*
 * Runs a given script against each client that connects on loopback. An acceptor thread stores the
 * connection and starts a thread for its script, which gets the socket and the stop flag and has
 * to return soon after the flag is set. The ready-made scripts stay silent, answer at a chosen
 * pace or drip bytes, and use the helpers at the top to watch the flag while they wait or read.
 * Destruction sets the flag, joins the acceptor, shuts the connections down and then joins the
 * scripts.
 */
#include <arvolt/testsupport/ScriptedPeer.h>

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/String.h>

#include <mutex>
#include <thread>
#include <vector>

namespace arvolt {
namespace testsupport {

namespace {

// Waits for the pause while the peer stays; false once it stops.
bool pauseUnlessStopping(std::chrono::milliseconds pause, std::atomic<bool> const& stopping)
{
    auto const until = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < until) {
        if (stopping) {
            return false;
        }
        // Sleeps at most 10 ms at a time, so a long pause does not hold up the peer's end.
        std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(10)));
    }
    return !stopping;
}

// Reads up to and including the empty line after the headers, then the declared body; false when the
// client went or the peer stopped first.
bool readRequest(Poco::Net::StreamSocket& connection, std::atomic<bool> const& stopping)
{
    // Receives give up after 20 ms, and the timeout caught below just leads back to the test of
    // the stop flag.
    connection.setReceiveTimeout(Poco::Timespan(0, 20000));
    std::string received;
    std::size_t headEnd = std::string::npos;
    std::uint64_t bodyLength = 0;
    char buffer[8192];
    while (!stopping) {
        // Complete once the bytes after the head reach the declared length; without a
        // Content-Length that is 0, so the head alone is enough.
        if (headEnd != std::string::npos && received.size() - headEnd >= bodyLength) {
            return true;
        }
        int got = 0;
        try {
            got = connection.receiveBytes(buffer, sizeof buffer);
        } catch (Poco::TimeoutException const&) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        received.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
            // Moved past the empty line, so that it marks where the body starts.
            headEnd += 4;
            std::string const head = Poco::toLower(received.substr(0, headEnd));
            std::size_t const at = head.find("\r\ncontent-length:");
            if (at != std::string::npos) {
                // The value begins after the 17 characters searched for; stoull skips the space
                // before the digits and stops at the line break.
                bodyLength = std::stoull(head.substr(at + 17));
            }
        }
    }
    return false;
}

// Goes on after partial sends. Exceptions are let through and end the script in the acceptor's
// handler.
bool writeAll(Poco::Net::StreamSocket& connection, char const* bytes, std::size_t length)
{
    while (length > 0) {
        int const sent = connection.sendBytes(bytes, static_cast<int>(length));
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

struct ScriptedPeer::Private
{
    Script script;
    Poco::Net::ServerSocket server{Poco::Net::SocketAddress("127.0.0.1", 0)};
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::mutex mutex;
    // Copies that share the scripts' sockets and are kept until the peer is destroyed, so a
    // connection stays open after its script has returned.
    std::vector<Poco::Net::StreamSocket> connections;
    std::vector<std::thread> scripts;
    std::thread acceptor;

    void acceptLoop()
    {
        while (!stopping) {
            if (!server.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ)) {
                continue;
            }
            Poco::Net::StreamSocket connection = server.acceptConnection();
            std::lock_guard<std::mutex> lock(mutex);
            connections.push_back(connection);
            ++accepted;
            scripts.emplace_back([this, connection]() mutable {
                try {
                    script(connection, stopping);
                } catch (Poco::Exception const&) {
                    // The client went away under the script.
                }
            });
        }
    }
};

ScriptedPeer::ScriptedPeer(Script script) : d(new Private)
{
    // Set before the thread starts, as the first connection may need it at once.
    d->script = std::move(script);
    d->acceptor = std::thread([this] { d->acceptLoop(); });
}

ScriptedPeer::~ScriptedPeer()
{
    d->stopping = true;
    d->acceptor.join();
    // May stay locked during the joins, because the script threads do not take this mutex.
    std::lock_guard<std::mutex> lock(d->mutex);
    for (Poco::Net::StreamSocket& connection : d->connections) {
        try {
            // Wakes a script that is blocked in a send or a receive and so cannot look at the
            // flag.
            connection.shutdown();
        } catch (Poco::Exception const&) {
            // Already closed by the client.
        }
    }
    for (std::thread& script : d->scripts) {
        script.join();
    }
}

std::uint16_t ScriptedPeer::port() const
{
    return d->server.address().port();
}

std::string ScriptedPeer::url(std::string const& scheme, std::string const& path) const
{
    return scheme + "://127.0.0.1:" + std::to_string(port()) + path;
}

int ScriptedPeer::accepted() const
{
    return d->accepted;
}

ScriptedPeer::Script ScriptedPeer::silent()
{
    return [](Poco::Net::StreamSocket& connection, std::atomic<bool> const& stopping) {
        while (!stopping) {
            // Waits for errors only and reads nothing, so whatever the client sends stays in the
            // socket's buffers.
            if (connection.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_ERROR)) {
                return;
            }
        }
    };
}

ScriptedPeer::Script ScriptedPeer::readThenSilent()
{
    Script const quiet = silent();
    return [quiet](Poco::Net::StreamSocket& connection, std::atomic<bool> const& stopping) {
        if (readRequest(connection, stopping)) {
            quiet(connection, stopping);
        }
    };
}

ScriptedPeer::Script ScriptedPeer::answer(std::string const& head, std::uint64_t bodyBytes, std::size_t piece,
                                          std::chrono::milliseconds pause)
{
    return [head, bodyBytes, piece, pause](Poco::Net::StreamSocket& connection,
                                           std::atomic<bool> const& stopping) {
        // The head is sent as given, so it may declare another length than the body that follows.
        if (!readRequest(connection, stopping) || !writeAll(connection, head.data(), head.size())) {
            return;
        }
        std::string const bytes(piece, 'x');
        std::uint64_t left = bodyBytes;
        while (left > 0 && !stopping) {
            // The last piece is what remains: 2500 bytes in pieces of 1000 go out as 1000, 1000
            // and 500.
            std::size_t const now = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece));
            if (!writeAll(connection, bytes.data(), now)) {
                return;
            }
            // An endless body is not counted down, so only a lost client or a stop ends it.
            if (bodyBytes != endless) {
                left -= now;
            }
            if (pause.count() > 0 && !pauseUnlessStopping(pause, stopping)) {
                return;
            }
        }
        // Shows the client the end of the body; returning would not, since the stored copy keeps
        // the connection open.
        connection.shutdownSend();
    };
}

ScriptedPeer::Script ScriptedPeer::trickle(std::string const& prefix, std::chrono::milliseconds pause)
{
    return [prefix, pause](Poco::Net::StreamSocket& connection, std::atomic<bool> const& stopping) {
        // Sent without reading a request first, so the client gets these bytes whatever it has
        // sent.
        if (!writeAll(connection, prefix.data(), prefix.size())) {
            return;
        }
        char const zero = 0;
        // The pause comes before each zero byte, and its false result on a stop ends the script.
        while (pauseUnlessStopping(pause, stopping) && writeAll(connection, &zero, 1)) {
        }
    };
}

} // namespace testsupport
} // namespace arvolt
