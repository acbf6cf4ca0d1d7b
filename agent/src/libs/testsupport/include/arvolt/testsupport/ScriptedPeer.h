#pragma once

#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace arvolt {
namespace testsupport {

// A TCP server on a free 127.0.0.1 port that plays a script on every connection it accepts, each on a
// thread of its own: the peers below HTTP and TLS that a hostile or broken endpoint is (silent,
// trickling, flooding, cut short). Destroying it shuts every connection down and joins the scripts.
class ScriptedPeer
{
public:
    // `stopping` turns true when the peer goes; a script ends then, or when the client has gone.
    using Script =
        std::function<void(Poco::Net::StreamSocket& connection, std::atomic<bool> const& stopping)>;

    explicit ScriptedPeer(Script script);
    ~ScriptedPeer();
    ScriptedPeer(ScriptedPeer const&) = delete;
    ScriptedPeer& operator=(ScriptedPeer const&) = delete;

    std::uint16_t port() const;
    // "<scheme>://127.0.0.1:<port><path>"
    std::string url(std::string const& scheme, std::string const& path) const;
    int accepted() const;

    // Says nothing and reads nothing: holds the connection until the client or the peer ends it.
    static Script silent();
    // Reads the request, then says nothing, as silent does.
    static Script readThenSilent();
    static constexpr std::uint64_t endless = ~std::uint64_t(0);
    // Reads the request (its head and the body its Content-Length declares), writes `head` as given
    // (status line and headers, ending in an empty line), then `bodyBytes` bytes of body ('x') in
    // pieces of `piece` bytes, `pause` apart, or without end; then closes.
    static Script answer(std::string const& head, std::uint64_t bodyBytes, std::size_t piece = 65536,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    // Writes `prefix`, then one zero byte every `pause` without end; reads nothing.
    static Script trickle(std::string const& prefix, std::chrono::milliseconds pause);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace testsupport
} // namespace arvolt
