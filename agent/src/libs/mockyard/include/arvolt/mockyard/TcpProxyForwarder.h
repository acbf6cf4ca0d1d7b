#pragma once

#include <Poco/AtomicCounter.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Runnable.h>
#include <Poco/Timespan.h>

#include <cstdint>

namespace arvolt {
namespace testHelper {

// Relays one TCP connection at a time from a loopback port to a target, so that a test can pause
// the traffic or cut the link. Run it on a thread of its own; the controls are for the test's thread.
class TcpProxyForwarder : public Poco::Runnable
{
public:
    // Listens on 127.0.0.1 at `port`; 0 takes a free port (see port()).
    TcpProxyForwarder(std::uint16_t port, Poco::Net::SocketAddress target);
    ~TcpProxyForwarder() override;

    void start();
    void pause();
    void resume();
    // Cuts the current connection and forwards nothing until start.
    void stop();
    // Ends run within about a second; join the thread before destroying the forwarder.
    void shutdown();

    std::uint16_t port() const;
    void run() override;

private:
    void copyData(Poco::Net::StreamSocket& to, Poco::Net::StreamSocket& from);
    void relay(Poco::Net::StreamSocket& outgoing);

    Poco::AtomicCounter running_;
    Poco::AtomicCounter alive_;
    Poco::AtomicCounter paused_;
    Poco::Timespan timeout_;
    Poco::Net::ServerSocket listener_;
    Poco::Net::SocketAddress target_;
    Poco::Net::StreamSocket incoming_;
    bool copied_;
};

} // namespace testHelper
} // namespace arvolt
