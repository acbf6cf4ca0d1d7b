#include "Poco/WebTunnel/RemotePortForwarder.h"

#include "Poco/WebTunnel/SocketDispatcher.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/WebSocket.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace Poco {
namespace WebTunnel {

namespace {

using Poco::Net::WebSocket;

std::size_t const readSize = Frame::MAX_PAYLOAD;

// The plaintext of one TLS record, and the longest header a client WebSocket frame has (with mask).
std::size_t const tlsRecordPayload = 16 * 1024;
std::size_t const webSocketHeaderMax = 14;

void setCork(poco_socket_t fd, bool on)
{
    int const value = on ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value); // only a hint: failure is harmless
}

void closeQuietly(Poco::Net::StreamSocket& socket)
{
    try {
        socket.shutdown();
    } catch (Poco::Exception const&) {
        // the peer closed it first
    }
    try {
        socket.close();
    } catch (Poco::Exception const&) {
        // already closed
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
      stopping_(false), remoteBuffer_(0), localBuffer_(Frame::HEADER_SIZE + readSize)
{
    if (!webSocket_) {
        throw Poco::InvalidArgumentException("RemotePortForwarder needs a WebSocket");
    }
    // Bounds a frame that stops half-way; waiting for the next frame is bounded by poll.
    webSocket_->setReceiveTimeout(remoteTimeout);
    // A longer message is refused from its header on, before any of it is held.
    webSocket_->setMaxPayloadSize(static_cast<int>(Frame::MAX_SIZE));
    dispatcher_.add(*webSocket_);
    thread_ = std::thread(&RemotePortForwarder::run, this);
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
    // Ends the thread at once without a close handshake (WebSocket::shutdown would send one). Over
    // TLS a shutdown of the receive side alone leaves a blocked read waiting, so the connection's
    // socket is shut down underneath; poll then reports it, and a blocked write fails.
    poco_socket_t const fd = webSocket_->impl()->sockfd();
    if (fd != POCO_INVALID_SOCKET) {
        ::shutdown(fd, SHUT_RDWR);
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach(); // stopped from a close subscriber: the thread is ending anyway
        } else {
            thread_.join();
        }
    }
}

void RemotePortForwarder::run()
{
    int reason = CLOSE_GRACEFUL;
    // The status of the close frame that tells the remote side why the tunnel broke; 0 for none.
    Poco::UInt16 status = 0;
    try {
        reason = serve();
    } catch (Poco::TimeoutException const&) {
        reason = CLOSE_TIMEOUT;
    } catch (Poco::Net::WebSocketException const& e) {
        reason = CLOSE_ERROR;
        if (e.code() == WebSocket::WS_ERR_PAYLOAD_TOO_BIG) {
            status = WebSocket::WS_PAYLOAD_TOO_BIG;
        }
    } catch (Poco::ProtocolException const&) {
        reason = CLOSE_ERROR;
        status = WebSocket::WS_PROTOCOL_ERROR;
    } catch (Poco::Exception const&) {
        reason = CLOSE_ERROR;
    }
    closeAllChannels();
    if (status != 0 && !stopping_) {
        try {
            webSocket_->shutdown(status);
        } catch (Poco::Exception const&) {
            // the remote side went away first
        }
    }
    if (!stopping_) {
        int const reported = reason;
        tunnelClosed.notify(this, reported);
    }
}

int RemotePortForwarder::serve()
{
    poco_socket_t const tunnelFd = webSocket_->impl()->sockfd();
    Poco::Timestamp lastRemote;
    std::vector<pollfd> fds;
    std::vector<Poco::UInt16> ids;
    std::vector<Draining::iterator> draining;
    for (;;) {
        // The tunnel is always read: each channel holds at most its window, so one that does not
        // drain stops only its own sender.
        fds.assign(1, pollfd{tunnelFd, POLLIN, 0});
        ids.clear();
        draining.clear();
        for (auto const& entry : channels_) {
            Channel const& channel = entry.second;
            short const events = static_cast<short>((channel.sendWindow > 0 ? POLLIN : 0) |
                                                    (channel.pending.empty() ? 0 : POLLOUT));
            fds.push_back(pollfd{channel.socket.impl()->sockfd(), events, 0});
            ids.push_back(entry.first);
        }
        for (auto it = draining_.begin(); it != draining_.end(); ++it) {
            fds.push_back(pollfd{it->socket.impl()->sockfd(), POLLOUT, 0});
            draining.push_back(it);
        }
        // Bytes the TLS session holds already are not seen by poll.
        bool const buffered = webSocket_->available() > 0;
        int const ready =
            ::poll(fds.data(), static_cast<nfds_t>(fds.size()), buffered ? 0 : pollTimeoutMs(lastRemote));
        if (ready < 0 && errno != EINTR) {
            throw Poco::IOException("poll on the tunnel failed");
        }
        if (stopping_) {
            return CLOSE_GRACEFUL; // not reported
        }
        if (buffered || fds[0].revents != 0) {
            int reason = CLOSE_GRACEFUL;
            if (!readRemote(reason)) {
                return reason;
            }
            lastRemote.update();
        } else if (remoteTimeout_.totalMicroseconds() > 0 &&
                   lastRemote.elapsed() >= remoteTimeout_.totalMicroseconds()) {
            throw Poco::TimeoutException("no frame from the remote side");
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            serveChannel(ids[i], fds[i + 1].revents);
        }
        for (std::size_t i = 0; i < draining.size(); ++i) {
            serveDraining(draining[i], fds[1 + ids.size() + i].revents);
        }
    }
}

int RemotePortForwarder::pollTimeoutMs(Poco::Timestamp const& lastRemote) const
{
    Poco::Timestamp::TimeDiff wait = std::numeric_limits<Poco::Timestamp::TimeDiff>::max();
    if (remoteTimeout_.totalMicroseconds() > 0) {
        wait = remoteTimeout_.totalMicroseconds() - lastRemote.elapsed();
    }
    Poco::Int64 const localTimeout = localTimeout_;
    if (localTimeout > 0) {
        for (auto const& entry : channels_) {
            wait = std::min(wait, localTimeout - entry.second.lastReceived.elapsed());
        }
    }
    if (wait == std::numeric_limits<Poco::Timestamp::TimeDiff>::max()) {
        return -1; // no time-out waits for ever
    }
    // Rounded up, so that a wait does not end just short of its deadline.
    return static_cast<int>(std::min<Poco::Timestamp::TimeDiff>(
        std::max<Poco::Timestamp::TimeDiff>(wait, 0) / 1000 + 1, std::numeric_limits<int>::max()));
}

bool RemotePortForwarder::readRemote(int& reason)
{
    int flags = 0;
    remoteBuffer_.resize(0, false);
    int const n = webSocket_->receiveFrame(remoteBuffer_, flags);
    int const op = flags & WebSocket::FRAME_OP_BITMASK;
    if (n == 0 && flags == 0) {
        reason = CLOSE_UNEXPECTED;
        return false;
    }
    if (op == WebSocket::FRAME_OP_CLOSE) {
        reason = CLOSE_GRACEFUL;
        return false;
    }
    if (op == WebSocket::FRAME_OP_PING) {
        webSocket_->sendFrame(remoteBuffer_.begin(), static_cast<int>(remoteBuffer_.size()),
                              WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG);
        return true;
    }
    if (op != WebSocket::FRAME_OP_BINARY) {
        return true;
    }
    Frame frame;
    try {
        // The payload stays in the buffer: data goes from there to the local socket.
        frame = Frame::readHeader(remoteBuffer_.begin(), remoteBuffer_.size());
    } catch (Poco::DataFormatException const&) {
        return true; // a malformed frame names no channel to answer
    }
    char const* const payload = remoteBuffer_.begin() + Frame::HEADER_SIZE;
    std::size_t const payloadSize = remoteBuffer_.size() - Frame::HEADER_SIZE;
    switch (frame.opcode) {
    case Frame::OPEN:
        openChannel(frame.channel, Frame::read(remoteBuffer_.begin(), remoteBuffer_.size()).port());
        break;
    case Frame::DATA:
        deliver(frame.channel, payload, payloadSize);
        break;
    case Frame::WINDOW: {
        auto const it = channels_.find(frame.channel);
        if (it != channels_.end()) {
            it->second.sendWindow += Frame::read(remoteBuffer_.begin(), remoteBuffer_.size()).increment();
        }
        break;
    }
    case Frame::CLOSE:
    case Frame::ERROR:
        closeByRemote(frame.channel);
        break;
    case Frame::IN_USE:
        break; // answers only an open of this side, which never opens
    }
    return true;
}

void RemotePortForwarder::openChannel(Poco::UInt16 channel, Poco::UInt16 port)
{
    if (channels_.count(channel) != 0) {
        sendControl(Frame::IN_USE, channel); // the channel that has the number goes on
        return;
    }
    if (ports_.count(port) == 0) {
        sendControl(Frame::ERROR, channel);
        return;
    }
    Poco::Net::StreamSocket socket;
    try {
        socket.connect(Poco::Net::SocketAddress(host_, port), Poco::Timespan(connectTimeout_.load()));
        socket.setNoDelay(true);
    } catch (Poco::Exception const&) {
        sendControl(Frame::ERROR, channel);
        return;
    }
    channels_[channel].socket = socket;
    dispatcher_.add(socket);
}

void RemotePortForwarder::deliver(Poco::UInt16 channel, char const* payload, std::size_t length)
{
    auto const it = channels_.find(channel);
    if (it == channels_.end()) {
        return; // sent before the remote side learnt that the channel ended
    }
    Channel& c = it->second;
    if (length > c.receiveWindow) {
        throw Poco::ProtocolException("tunnel data past the channel's window");
    }
    c.receiveWindow -= length;
    if (c.pending.empty()) {
        // Straight from the tunnel's buffer; only what the socket does not take now is kept.
        long const sent = writeLocal(c.socket, payload, length);
        if (sent < 0) {
            endChannel(it, true);
            return;
        }
        payload += sent;
        length -= static_cast<std::size_t>(sent);
        grant(it, static_cast<std::size_t>(sent));
    }
    c.pending.append(payload, length);
}

void RemotePortForwarder::closeByRemote(Poco::UInt16 channel)
{
    auto const it = channels_.find(channel);
    if (it == channels_.end()) {
        return; // ended here first: that close answers this one
    }
    // The answer tells the remote side that nothing more comes for the number, so it may open it again.
    if (it->second.pending.empty()) {
        endChannel(it, true);
        return;
    }
    sendControl(Frame::CLOSE, channel);
    draining_.push_back(std::move(it->second));
    channels_.erase(it);
}

void RemotePortForwarder::grant(Channels::iterator it, std::size_t bytes)
{
    Channel& c = it->second;
    c.drained += bytes;
    if (c.drained < Frame::WINDOW_RENEWAL) {
        return;
    }
    std::string const grant = Frame::window(it->first, static_cast<Poco::UInt32>(c.drained)).write();
    c.receiveWindow += c.drained;
    c.drained = 0;
    send(grant.data(), grant.size());
}

long RemotePortForwarder::flush(Channel& channel)
{
    long const sent = writeLocal(channel.socket, channel.pending.data(), channel.pending.size());
    if (sent > 0) {
        channel.pending.erase(0, static_cast<std::size_t>(sent));
    }
    return sent;
}

long RemotePortForwarder::writeLocal(Poco::Net::StreamSocket const& socket, char const* bytes,
                                     std::size_t length)
{
    std::size_t sent = 0;
    while (sent < length) {
        ssize_t const n =
            ::send(socket.impl()->sockfd(), bytes + sent, length - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return -1;
            }
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    return static_cast<long>(sent);
}

void RemotePortForwarder::serveChannel(Poco::UInt16 channel, short revents)
{
    auto const it = channels_.find(channel);
    if (it == channels_.end()) {
        return; // ended meanwhile by a tunnel frame
    }
    Channel& c = it->second;
    bool const failed = (revents & (POLLERR | POLLHUP)) != 0;
    if (((revents & POLLOUT) != 0 || failed) && !c.pending.empty()) {
        long const sent = flush(c);
        if (sent < 0) {
            endChannel(it, true);
            return;
        }
        grant(it, static_cast<std::size_t>(sent));
    }
    if ((revents & POLLIN) != 0 || failed) {
        if (c.sendWindow == 0) {
            endChannel(it, true); // failed while it waits for a grant: nothing more can be read
        } else {
            forwardLocal(it);
        }
        return;
    }
    Poco::Int64 const localTimeout = localTimeout_;
    if (localTimeout > 0 && c.lastReceived.elapsed() >= localTimeout) {
        endChannel(it, true); // a local connection silent for its time-out ends the channel
    }
}

void RemotePortForwarder::serveDraining(Draining::iterator it, short revents)
{
    if (revents == 0) {
        return;
    }
    if (flush(*it) < 0 || it->pending.empty()) {
        release(*it);
        draining_.erase(it);
    }
}

void RemotePortForwarder::forwardLocal(Channels::iterator it)
{
    Channel& c = it->second;
    char* const payload = localBuffer_.data() + Frame::HEADER_SIZE;
    std::size_t const size = static_cast<std::size_t>(std::min<Poco::UInt64>(readSize, c.sendWindow));
    ssize_t n = 0;
    do {
        n = ::recv(c.socket.impl()->sockfd(), payload, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    if (n <= 0) {
        endChannel(it, true); // the local connection closed or failed
        return;
    }
    c.lastReceived.update();
    c.sendWindow -= static_cast<Poco::UInt64>(n);
    // The payload was read in place behind its header: the frame goes out without a copy.
    Frame::writeHeader(Frame::DATA, it->first, localBuffer_.data());
    send(localBuffer_.data(), Frame::HEADER_SIZE + static_cast<std::size_t>(n));
}

void RemotePortForwarder::endChannel(Channels::iterator it, bool tellRemote)
{
    if (tellRemote && !stopping_) {
        sendControl(Frame::CLOSE, it->first);
    }
    release(it->second);
    channels_.erase(it);
}

void RemotePortForwarder::release(Channel& channel)
{
    dispatcher_.remove(channel.socket);
    closeQuietly(channel.socket);
}

void RemotePortForwarder::closeAllChannels()
{
    for (auto& entry : channels_) {
        release(entry.second);
    }
    channels_.clear();
    for (Channel& channel : draining_) {
        release(channel);
    }
    draining_.clear();
}

void RemotePortForwarder::sendControl(Frame::Opcode opcode, Poco::UInt16 channel)
{
    char header[Frame::HEADER_SIZE];
    Frame::writeHeader(opcode, channel, header);
    send(header, sizeof header);
}

void RemotePortForwarder::send(char const* bytes, std::size_t length)
{
    // A frame longer than one TLS record goes out as several writes; corked, they leave as one
    // segment, so the remote side wakes once for the frame instead of once a record.
    bool const corked = length > tlsRecordPayload - webSocketHeaderMax;
    poco_socket_t const fd = webSocket_->impl()->sockfd();
    if (corked) {
        setCork(fd, true);
    }
    try {
        webSocket_->sendFrame(bytes, static_cast<int>(length), WebSocket::FRAME_BINARY);
    } catch (Poco::Exception const&) {
        // a broken tunnel shows on the next read, which reports it
    }
    if (corked) {
        setCork(fd, false);
    }
}

} // namespace WebTunnel
} // namespace Poco
