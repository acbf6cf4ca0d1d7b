#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arvolt {
namespace testsupport {

class HostilePeerPrivate;

// A server on a free 127.0.0.1 port that plays an HTTP(S) endpoint as a hostile one would: each
// connection in turn gets the next play, the last one repeats for all that follow.
class HostilePeer
{
public:
    enum class Behaviour {
        // Accepts and says nothing, not even its part of the TLS handshake.
        Silent,
        // Reads the request, then says nothing.
        Mute,
        // Reads the request's head and nothing more: a body the client sends stays untaken, so that its
        // send blocks once the buffers are full.
        Deaf,
        // Answers the request with the status and body; with `bytes` beyond the body's size it declares
        // that length and closes after the body.
        Answer,
        // Answers the status with `bytes` bytes of body, declared in Content-Length.
        Huge,
        // Answers the status with `bytes` bytes of body, declaring no length, and closes after them.
        Undeclared,
        // Answers the status with a body that never ends (no length, no chunks).
        Endless,
        // Sends its answer one byte every 5 s: the head first, declaring a body of 1000 bytes.
        Trickle,
        // Sends the head at once, declaring a body of 1000 bytes, then the body one byte every 200 ms.
        SlowBody,
        // Reads nothing and writes `body` as it is, below any TLS, then one zero byte every 50 ms.
        RawTrickle,
    };

    struct Play
    {
        Behaviour behaviour;
        int status = 200;
        std::string body;
        std::uint64_t bytes = 0;
    };

    // The TLS versions the peer accepts.
    enum class Versions {
        Any,
        Only13,
        UpTo11,
    };

    // TLS with this certificate and key when both are given, plain HTTP otherwise.
    explicit HostilePeer(std::string const& certificateFile = "", std::string const& keyFile = "",
                         Versions versions = Versions::Any);
    // Shuts every connection down and joins its thread.
    ~HostilePeer();
    HostilePeer(HostilePeer const&) = delete;
    HostilePeer& operator=(HostilePeer const&) = delete;

    // For the connections accepted from now on.
    void play(std::vector<Play> const& plays);
    std::uint16_t port() const;
    // "<scheme>://127.0.0.1:<port><path>"
    std::string url(std::string const& scheme, std::string const& path) const;
    // Connections accepted so far.
    int connections() const;
    // Connections that the client closed (or reset) while the peer still held them.
    int closedByClient() const;
    // The request lines read, in order of arrival.
    std::vector<std::string> requestLines() const;

private:
    std::unique_ptr<HostilePeerPrivate> d;
};

} // namespace testsupport
} // namespace arvolt
