#include "Poco/WebTunnel/RemotePortForwarder.h"

#include "Poco/WebTunnel/Frame.h"
#include "Poco/WebTunnel/SocketDispatcher.h"

#include <Poco/Buffer.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace Poco {
namespace WebTunnel {

namespace {

std::size_t const bufferSize = 16 * 1024;

void closeQuietly(Poco::Net::Socket& socket)
{
    try {
        socket.close();
    } catch (Poco::Exception const&) {
        // the peer closed it first
    }
}

} // namespace

RemotePortForwarder::RemotePortForwarder(SocketDispatcher& dispatcher,
                                         std::shared_ptr<Poco::Net::WebSocket> webSocket,
                                         Poco::Net::IPAddress const& host,
                                         std::set<Poco::UInt16> const& ports, Poco::Timespan remoteTimeout)
    : dispatcher_(dispatcher), webSocket_(std::move(webSocket)), host_(host), ports_(ports),
      connectTimeout_(Poco::Timespan(10, 0).totalMicroseconds()),
      localTimeout_(Poco::Timespan(7200, 0).totalMicroseconds()), remoteTimeout_(remoteTimeout),
      stopping_(false)
{
    if (!webSocket_) {
        throw Poco::InvalidArgumentException("RemotePortForwarder needs a WebSocket");
    }
    webSocket_->setReceiveTimeout(remoteTimeout);
    dispatcher_.add(*webSocket_);
    remoteThread_ = std::thread(&RemotePortForwarder::runRemote, this);
}

RemotePortForwarder::~RemotePortForwarder()
{
    stop();
}

void RemotePortForwarder::setConnectTimeout(Poco::Timespan timeout)
{
    connectTimeout_ = timeout.totalMicroseconds();
}

void RemotePortForwarder::setLocalTimeout(Poco::Timespan timeout)
{
    localTimeout_ = timeout.totalMicroseconds();
}

void RemotePortForwarder::stop()
{
    stopping_ = true;
    // Ends the reader at once without a close handshake (WebSocket::shutdown would send one). Over
    // TLS a shutdown of the receive side alone leaves a blocked read waiting, so the connection's
    // socket is shut down underneath.
    poco_socket_t const fd = webSocket_->impl()->sockfd();
    if (fd != POCO_INVALID_SOCKET) {
        ::shutdown(fd, SHUT_RDWR);
    }
    if (remoteThread_.joinable()) {
        if (remoteThread_.get_id() == std::this_thread::get_id()) {
            remoteThread_.detach(); // stopped from a close subscriber: the thread is ending anyway
        } else {
            remoteThread_.join();
        }
    }
    closeAllChannels();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        threads.swap(localThreads_);
        endedThreads_.clear();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void RemotePortForwarder::runRemote()
{
    int reason = CLOSE_GRACEFUL;
    Poco::Buffer<char> buffer(0);
    try {
        for (;;) {
            waitForRemoteBytes();
            int flags = 0;
            int n = 0;
            {
                std::lock_guard<std::mutex> lock(webSocketMutex_);
                buffer.resize(0, false);
                n = webSocket_->receiveFrame(buffer, flags);
                if ((flags & Poco::Net::WebSocket::FRAME_OP_BITMASK) == Poco::Net::WebSocket::FRAME_OP_PING) {
                    webSocket_->sendFrame(buffer.begin(), static_cast<int>(buffer.size()),
                                          Poco::Net::WebSocket::FRAME_FLAG_FIN |
                                              Poco::Net::WebSocket::FRAME_OP_PONG);
                    continue;
                }
            }
            int const op = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
            if (n == 0 && flags == 0) {
                reason = CLOSE_UNEXPECTED;
                break;
            }
            if (op == Poco::Net::WebSocket::FRAME_OP_CLOSE) {
                reason = CLOSE_GRACEFUL;
                break;
            }
            if (op != Poco::Net::WebSocket::FRAME_OP_BINARY) {
                continue;
            }
            Frame frame;
            try {
                frame = Frame::read(buffer.begin(), buffer.size());
            } catch (Poco::DataFormatException const&) {
                continue; // a malformed frame names no channel to answer
            }
            switch (frame.opcode) {
            case Frame::OPEN:
                openChannel(frame.channel, frame.port());
                break;
            case Frame::DATA: {
                Poco::Net::StreamSocket socket;
                {
                    std::lock_guard<std::mutex> lock(channelsMutex_);
                    auto const it = channels_.find(frame.channel);
                    if (it == channels_.end()) {
                        break;
                    }
                    socket = it->second;
                }
                try {
                    socket.sendBytes(frame.payload.data(), static_cast<int>(frame.payload.size()));
                } catch (Poco::Exception const&) {
                    closeChannel(frame.channel);
                }
                break;
            }
            case Frame::CLOSE:
            case Frame::ERROR:
                closeChannel(frame.channel);
                break;
            }
        }
    } catch (Poco::TimeoutException const&) {
        reason = CLOSE_TIMEOUT;
    } catch (Poco::Exception const&) {
        reason = CLOSE_ERROR;
    }
    closeAllChannels();
    if (!stopping_) {
        int const reported = reason;
        tunnelClosed.notify(this, reported);
    }
}

void RemotePortForwarder::waitForRemoteBytes()
{
    poco_socket_t const fd = webSocket_->impl()->sockfd();
    // No remote timeout waits for ever, as the socket's receive timeout does.
    int const timeoutMs = remoteTimeout_.totalMicroseconds() > 0
                              ? static_cast<int>(remoteTimeout_.totalMilliseconds()) + 1
                              : -1;
    for (;;) {
        {
            // Bytes the TLS session holds already are not seen by poll.
            std::lock_guard<std::mutex> lock(webSocketMutex_);
            if (webSocket_->available() > 0) {
                return;
            }
        }
        pollfd ready{fd, POLLIN, 0};
        int const r = ::poll(&ready, 1, timeoutMs);
        if (r > 0) {
            return;
        }
        if (r == 0) {
            throw Poco::TimeoutException("no frame from the remote side");
        }
        if (errno != EINTR) {
            throw Poco::IOException("poll on the tunnel failed");
        }
    }
}

void RemotePortForwarder::openChannel(Poco::UInt16 channel, Poco::UInt16 port)
{
    Frame refusal;
    refusal.opcode = Frame::ERROR;
    refusal.channel = channel;
    if (ports_.count(port) == 0) {
        send(refusal.write());
        return;
    }
    Poco::Net::StreamSocket socket;
    try {
        socket.connect(Poco::Net::SocketAddress(host_, port), Poco::Timespan(connectTimeout_.load()));
        socket.setNoDelay(true);
        socket.setReceiveTimeout(Poco::Timespan(localTimeout_.load()));
    } catch (Poco::Exception const&) {
        send(refusal.write());
        return;
    }
    std::lock_guard<std::mutex> lock(channelsMutex_);
    if (stopping_ || channels_.count(channel) != 0) {
        closeQuietly(socket);
        send(refusal.write());
        return;
    }
    joinEndedThreads();
    channels_[channel] = socket;
    dispatcher_.add(socket);
    localThreads_.emplace_back(&RemotePortForwarder::runLocal, this, channel, socket);
}

void RemotePortForwarder::joinEndedThreads()
{
    for (std::thread::id const id : endedThreads_) {
        for (auto it = localThreads_.begin(); it != localThreads_.end(); ++it) {
            if (it->get_id() == id) {
                it->join(); // it has left the lock held here and is returning
                localThreads_.erase(it);
                break;
            }
        }
    }
    endedThreads_.clear();
}

std::size_t RemotePortForwarder::channelThreads() const
{
    std::lock_guard<std::mutex> lock(channelsMutex_);
    return localThreads_.size();
}

void RemotePortForwarder::runLocal(Poco::UInt16 channel, Poco::Net::StreamSocket socket)
{
    Frame frame;
    frame.opcode = Frame::DATA;
    frame.channel = channel;
    std::string buffer(bufferSize, '\0');
    try {
        for (;;) {
            int const n = socket.receiveBytes(&buffer[0], static_cast<int>(buffer.size()));
            if (n <= 0) {
                break;
            }
            frame.payload.assign(buffer.data(), static_cast<std::size_t>(n));
            send(frame.write());
        }
    } catch (Poco::Exception const&) {
        // a closed or timed-out local connection ends the channel
    }
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        wasOpen = channels_.erase(channel) != 0;
    }
    if (wasOpen && !stopping_) {
        frame.opcode = Frame::CLOSE;
        frame.payload.clear();
        send(frame.write());
    }
    closeQuietly(socket);
    std::lock_guard<std::mutex> lock(channelsMutex_);
    endedThreads_.push_back(std::this_thread::get_id());
}

void RemotePortForwarder::closeChannel(Poco::UInt16 channel)
{
    Poco::Net::StreamSocket socket;
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        auto const it = channels_.find(channel);
        if (it == channels_.end()) {
            return;
        }
        socket = it->second;
        channels_.erase(it);
    }
    try {
        socket.shutdown();
    } catch (Poco::Exception const&) {
        // already closed
    }
}

void RemotePortForwarder::closeAllChannels()
{
    std::map<Poco::UInt16, Poco::Net::StreamSocket> channels;
    {
        std::lock_guard<std::mutex> lock(channelsMutex_);
        channels.swap(channels_);
    }
    for (auto& entry : channels) {
        try {
            entry.second.shutdown();
        } catch (Poco::Exception const&) {
            // already closed
        }
    }
}

void RemotePortForwarder::send(std::string const& bytes)
{
    try {
        std::lock_guard<std::mutex> lock(webSocketMutex_);
        webSocket_->sendFrame(bytes.data(), static_cast<int>(bytes.size()),
                              Poco::Net::WebSocket::FRAME_BINARY);
    } catch (Poco::Exception const&) {
        // the remote reader notices the broken tunnel and reports it
    }
}

} // namespace WebTunnel
} // namespace Poco
