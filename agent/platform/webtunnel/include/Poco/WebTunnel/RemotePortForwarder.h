#pragma once

#include <Poco/BasicEvent.h>
#include <Poco/Buffer.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <Poco/WebTunnel/Frame.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Poco {
namespace WebTunnel {

class SocketDispatcher;

// Carries connections opened by the remote side of a tunnel WebSocket to local ports of one
// host. Frames are those of Frame.h, one per binary WebSocket message.
//
// One thread owns the tunnel WebSocket and every channel socket: it waits on all of them at once
// and serves whichever is ready, so no two threads are ever inside the tunnel's TLS session and
// neither direction waits for the other to finish a blocking call. The tunnel is always read: a
// channel holds at most its window, so one whose local socket does not drain stops only itself.
class RemotePortForwarder
{
public:
    enum CloseReason { CLOSE_GRACEFUL = 0, CLOSE_UNEXPECTED = 1, CLOSE_ERROR = 2, CLOSE_TIMEOUT = 3 };

    // Fired once, on the forwarder's thread, when the tunnel WebSocket ends; not after stop().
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

private:
    struct Channel
    {
        Poco::Net::StreamSocket socket;
        // Bytes from the remote side that the local socket has not taken yet.
        std::string pending;
        Poco::Timestamp lastReceived;
        // Bytes this side may still send, granted by the remote side.
        Poco::UInt64 sendWindow = Frame::CHANNEL_WINDOW;
        // Bytes the remote side may still send before this side grants more.
        Poco::UInt64 receiveWindow = Frame::CHANNEL_WINDOW;
        // Bytes handed to the local socket since the last grant.
        Poco::UInt64 drained = 0;
    };
    using Channels = std::map<Poco::UInt16, Channel>;
    // Channels the remote side closed while bytes for them were still pending: their number is
    // free again, and they end once the local socket took the bytes.
    using Draining = std::list<Channel>;

    void run();
    // Serves the tunnel and the channels until the tunnel ends; returns why it ended.
    int serve();
    // Reads and handles one tunnel message; false, with the reason, when the tunnel ended.
    bool readRemote(int& reason);
    void openChannel(Poco::UInt16 channel, Poco::UInt16 port);
    void deliver(Poco::UInt16 channel, char const* payload, std::size_t length);
    void closeByRemote(Poco::UInt16 channel);
    // Local side of a channel that poll found ready (or timed out).
    void serveChannel(Poco::UInt16 channel, short revents);
    void serveDraining(Draining::iterator it, short revents);
    void forwardLocal(Channels::iterator it);
    // Counts bytes the local socket took and grants them to the remote side once they add up.
    void grant(Channels::iterator it, std::size_t bytes);
    // Writes the pending bytes the local socket takes without waiting; -1 when it failed.
    static long flush(Channel& channel);
    // Bytes of `bytes` the socket took without waiting; -1 when it failed.
    static long writeLocal(Poco::Net::StreamSocket const& socket, char const* bytes, std::size_t length);
    // Closes the channel; a channel that ended on the local side tells the remote side.
    void endChannel(Channels::iterator it, bool tellRemote);
    void release(Channel& channel);
    void closeAllChannels();
    void sendControl(Frame::Opcode opcode, Poco::UInt16 channel);
    void send(char const* bytes, std::size_t length);
    int pollTimeoutMs(Poco::Timestamp const& lastRemote) const;

    SocketDispatcher& dispatcher_;
    std::shared_ptr<Poco::Net::WebSocket> webSocket_;
    Poco::Net::IPAddress const host_;
    std::set<Poco::UInt16> const ports_;
    std::atomic<Poco::Int64> connectTimeout_;
    std::atomic<Poco::Int64> localTimeout_;
    Poco::Timespan const remoteTimeout_;
    std::atomic<bool> stopping_;
    // Owned by the forwarder's thread.
    Channels channels_;
    Draining draining_;
    Poco::Buffer<char> remoteBuffer_;
    std::vector<char> localBuffer_;
    std::thread thread_;
};

} // namespace WebTunnel
} // namespace Poco
