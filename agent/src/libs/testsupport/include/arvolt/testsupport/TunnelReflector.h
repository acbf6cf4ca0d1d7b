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

// The reflector's side of one tunnel: opens channels to the device's ports and trades frames.
class TunnelEnd
{
public:
    explicit TunnelEnd(std::shared_ptr<Poco::Net::WebSocket> socket);
    ~TunnelEnd();
    TunnelEnd(TunnelEnd const&) = delete;
    TunnelEnd& operator=(TunnelEnd const&) = delete;

    void open(std::uint16_t channel, std::uint16_t port);
    void send(std::uint16_t channel, char const* data, std::size_t length);
    void send(std::uint16_t channel, std::string const& bytes) { send(channel, bytes.data(), bytes.size()); }
    // The next tunnel frame; throws on a time-out or when the tunnel ended. One thread at a time.
    Poco::WebTunnel::Frame receive();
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
