#pragma once

#include <Poco/BasicEvent.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/Timespan.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Poco {
namespace WebTunnel {

class SocketDispatcher;

// Carries connections opened by the remote side of a tunnel WebSocket to local ports of one
// host. Frames are those of Frame.h, one per binary WebSocket message.
class RemotePortForwarder
{
public:
    enum CloseReason { CLOSE_GRACEFUL = 0, CLOSE_UNEXPECTED = 1, CLOSE_ERROR = 2, CLOSE_TIMEOUT = 3 };

    // Fired once, on a thread of the forwarder, when the tunnel WebSocket ends; not after stop().
    Poco::BasicEvent<int const> tunnelClosed;

    RemotePortForwarder(SocketDispatcher& dispatcher, std::shared_ptr<Poco::Net::WebSocket> webSocket,
                        Poco::Net::IPAddress const& host, std::set<Poco::UInt16> const& ports,
                        Poco::Timespan remoteTimeout);
    ~RemotePortForwarder();

    RemotePortForwarder(RemotePortForwarder const&) = delete;
    RemotePortForwarder& operator=(RemotePortForwarder const&) = delete;

    void setConnectTimeout(Poco::Timespan timeout);
    void setLocalTimeout(Poco::Timespan timeout);

    // Ends forwarding and closes every channel without a close report.
    void stop();

    // Threads of channels not yet joined (ended ones are joined when the next channel opens).
    std::size_t channelThreads() const;

private:
    void runRemote();
    // Returns once the tunnel has bytes to read; TimeoutException after the remote timeout.
    void waitForRemoteBytes();
    void runLocal(Poco::UInt16 channel, Poco::Net::StreamSocket socket);
    void openChannel(Poco::UInt16 channel, Poco::UInt16 port);
    void closeChannel(Poco::UInt16 channel);
    void send(std::string const& bytes);
    void closeAllChannels();
    void joinEndedThreads();

    SocketDispatcher& dispatcher_;
    std::shared_ptr<Poco::Net::WebSocket> webSocket_;
    Poco::Net::IPAddress const host_;
    std::set<Poco::UInt16> const ports_;
    std::atomic<Poco::Int64> connectTimeout_;
    std::atomic<Poco::Int64> localTimeout_;
    Poco::Timespan const remoteTimeout_;
    std::atomic<bool> stopping_;
    // Every read and write of the tunnel WebSocket: a TLS session takes one thread at a time, so the
    // reader waits for bytes outside it and reads a frame inside it.
    std::mutex webSocketMutex_;
    mutable std::mutex channelsMutex_;
    std::map<Poco::UInt16, Poco::Net::StreamSocket> channels_;
    std::vector<std::thread> localThreads_;
    std::vector<std::thread::id> endedThreads_; // joined at the next open, so a long tunnel keeps few
    std::thread remoteThread_;
};

} // namespace WebTunnel
} // namespace Poco
