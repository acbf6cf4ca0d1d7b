#pragma once

#include <arvolt/testsupport/TestCertificates.h>

#include <Poco/Net/WebSocket.h>
#include <Poco/WebTunnel/Frame.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace arvolt {
namespace testsupport {

// The reflector's side of one tunnel: opens channels to the device's ports and trades frames,
// keeping the windows of every channel it opened: it sends within what the device granted and
// grants the device again what the test took with receive(). The socket is used by one thread at a
// time; whichever thread waits for a frame or a grant reads for all of them.
class TunnelEnd
{
public:
    explicit TunnelEnd(std::shared_ptr<Poco::Net::WebSocket> socket);
    ~TunnelEnd();
    TunnelEnd(TunnelEnd const&) = delete;
    TunnelEnd& operator=(TunnelEnd const&) = delete;

    void open(std::uint16_t channel, std::uint16_t port);
    // Data frames of at most Frame::MAX_PAYLOAD, each within the window the device granted; waits
    // for a grant, and throws when none comes in time.
    void send(std::uint16_t channel, char const* data, std::size_t length);
    void send(std::uint16_t channel, std::string const& bytes) { send(channel, bytes.data(), bytes.size()); }
    // Closes a channel; what the device sent for it before it answered is dropped, and open() of the
    // number waits for that answer.
    void closeChannel(std::uint16_t channel);
    // One binary message as it is, outside the windows: a frame the device should refuse.
    void sendRaw(std::string const& bytes);
    // The next tunnel frame other than a grant; throws on a time-out, when the tunnel ended, and
    // (Poco::ProtocolException) when the device broke the framing or sent past its window.
    // Frames the device sent before a pong come in order after it.
    Poco::WebTunnel::Frame receive();
    // A WebSocket ping; true once its pong came, false on a time-out or when the tunnel ended.
    // Frames that come before the pong wait for receive().
    bool ping();
    // While held, receive() grants the device nothing, so its windows run out; released, what the
    // test took is granted at once.
    void holdGrants(bool hold);
    // Bytes this end may still send on a channel it opened.
    std::uint64_t window(std::uint16_t channel) const;
    // The status of the close frame the device ended the tunnel with; 0 before.
    int closeStatus() const;
    // Ends the tunnel with a close frame (graceful) or by dropping the connection (unexpected).
    void close(bool graceful = true);

    bool finished() const;
    void waitFinished() const;

private:
    struct State;
    std::shared_ptr<Poco::Net::WebSocket> socket_;
    std::unique_ptr<State> state_;
};

class TunnelReflectorPrivate;

// A reflector of the tests' own on a free 127.0.0.1 port, over TLS with the server certificate of
// the given authority: it takes the POST upgrade to a WebSocket, challenges a request without
// credentials (401), checks them (403 with "X-PTTH-Error" otherwise) and answers as its mode says:
//   "tunnel"            101 with the tunnel subprotocol; the tunnel is handed to the test
//   "notoken"           101 without the subprotocol; keeps the close status the device sends
//   "redirect:<where>"  302 to the given Location
//   "refuse"            403 with "X-PTTH-Error: device not registered"
class TunnelReflector
{
public:
    TunnelReflector(TestCertificates const& certificates, std::string const& user,
                    std::string const& password);
    ~TunnelReflector();
    TunnelReflector(TunnelReflector const&) = delete;
    TunnelReflector& operator=(TunnelReflector const&) = delete;

    std::uint16_t port() const;
    std::string base() const; // "https://127.0.0.1:<port>"

    void setMode(std::string const& mode);

    // The tunnels handed out so far and the next one, waited for; null when none came in time.
    std::shared_ptr<TunnelEnd> nextTunnel(std::chrono::milliseconds deadline = std::chrono::seconds(30));
    int tunnelsAccepted() const;
    // Upgrade requests that came with credentials (every challenged one comes again with them).
    int attempts() const;
    int challenges() const;

    // Of the last upgrade request.
    std::string lastPath() const;
    std::map<std::string, std::string> lastHeaders() const;
    // Close status the device sent after a "notoken" answer; 0 before.
    int closeStatus() const;

private:
    std::unique_ptr<TunnelReflectorPrivate> d_;
};

// A TCP echo server on a free 127.0.0.1 port.
class EchoServer
{
public:
    EchoServer();
    ~EchoServer();
    EchoServer(EchoServer const&) = delete;
    EchoServer& operator=(EchoServer const&) = delete;

    std::uint16_t port() const;

private:
    struct Server;
    std::unique_ptr<Server> server_;
};

} // namespace testsupport
} // namespace arvolt
