#include <arvolt/mockyard/TcpProxyForwarder.h>

#include <Poco/FIFOBuffer.h>
#include <Poco/Net/NetException.h>
#include <Poco/Thread.h>

#include <iostream>

namespace {

// Rests that keep a refused target and a paused relay from spinning.
constexpr long retryAfterRefusalMs = 100;
constexpr long pausedRestMs = 10;

} // namespace

namespace arvolt {
namespace testHelper {

TcpProxyForwarder::TcpProxyForwarder(std::uint16_t port, Poco::Net::SocketAddress target)
    : running_(0), alive_(1), paused_(0), timeout_(1, 0), target_(std::move(target)), copied_(false)
{
    // With port 0 the system picks a free port, which port() then reports.
    listener_.bind(Poco::Net::SocketAddress("127.0.0.1", port), true);
    listener_.listen(64);
}

TcpProxyForwarder::~TcpProxyForwarder()
{
    incoming_.close();
    listener_.close();
}

void TcpProxyForwarder::start()
{
    running_ = 1;
    paused_ = 0;
}

void TcpProxyForwarder::pause()
{
    paused_ = 1;
}

void TcpProxyForwarder::resume()
{
    paused_ = 0;
}

void TcpProxyForwarder::stop()
{
    try {
        // A network error here is only logged, so that `running_` is cleared all the same.
        incoming_.shutdown();
    } catch (Poco::Net::NetException const& e) {
        std::cerr << e.displayText() << std::endl;
    }
    running_ = 0;
}

void TcpProxyForwarder::shutdown()
{
    alive_ = 0;
    stop();
}

std::uint16_t TcpProxyForwarder::port() const
{
    return listener_.address().port();
}

void TcpProxyForwarder::copyData(Poco::Net::StreamSocket& to, Poco::Net::StreamSocket& from)
{
    int const available = from.available();
    if (available <= 0) {
        return;
    }
    // The buffer holds just what has already arrived, so the receive need not wait for more.
    Poco::FIFOBuffer buffer(static_cast<std::size_t>(available));
    from.receiveBytes(buffer);
    to.sendBytes(buffer);
    copied_ = true;
}

void TcpProxyForwarder::relay(Poco::Net::StreamSocket& outgoing)
{
    bool ended = false;
    while (!ended && running_ != 0) {
        // select reduces the lists to the ready sockets, so they are built anew each round.
        Poco::Net::Socket::SocketList readable{incoming_, outgoing};
        Poco::Net::Socket::SocketList writable;
        Poco::Net::Socket::SocketList failed;
        Poco::Net::Socket::select(readable, writable, failed, timeout_);
        copied_ = false;
        for (auto& socket : readable) {
            Poco::Net::StreamSocket from(socket);
            Poco::Net::StreamSocket to = socket == incoming_ ? outgoing : incoming_;
            // A readable socket without any bytes means that its peer has closed; the end is
            // passed on to the other side.
            if (from.available() == 0) {
                to.shutdown();
                ended = true;
                break;
            }
            // While paused, the bytes stay unread in the socket and go out after resume.
            if (paused_ == 0) {
                copyData(to, from);
            }
        }
        if (!ended && !readable.empty() && !copied_ && paused_ != 0) {
            Poco::Thread::sleep(pausedRestMs);
        }
    }
}

void TcpProxyForwarder::run()
{
    while (alive_ != 0) {
        try {
            if (!listener_.poll(timeout_, Poco::Net::Socket::SELECT_READ)) {
                continue;
            }
            Poco::Net::StreamSocket outgoing;
            try {
                // The target comes first: while it refuses, the client stays in the listener's
                // queue and is tried again on the next pass.
                outgoing.connect(target_, timeout_);
            } catch (...) {
                Poco::Thread::sleep(retryAfterRefusalMs);
                throw;
            }
            incoming_ = listener_.acceptConnection();
            if (running_ != 0) {
                relay(outgoing);
            }
            outgoing.close();
        } catch (std::exception const& e) {
            std::cerr << e.what() << std::endl;
        }
    }
}

} // namespace testHelper
} // namespace arvolt
