#pragma once

#include <Poco/Net/Socket.h>
#include <Poco/Timespan.h>

#include <cstddef>
#include <mutex>
#include <set>

namespace Poco {
namespace WebTunnel {

// Keeps the sockets of the forwarders that use it, so that reset() can close them all. In this
// stand-in every forwarder serves its sockets on a thread of its own; the arguments are kept but do
// not change behaviour.
class SocketDispatcher
{
public:
    SocketDispatcher(int threadCount, Poco::Timespan pollTimeout, int maxReadsPerSocket);
    ~SocketDispatcher();

    SocketDispatcher(SocketDispatcher const&) = delete;
    SocketDispatcher& operator=(SocketDispatcher const&) = delete;

    void add(Poco::Net::Socket const& socket);
    // Forgets a socket whose channel ended; closing it stays with its owner.
    void remove(Poco::Net::Socket const& socket);
    std::size_t socketCount() const;

    // Closes and forgets every socket.
    void reset();

    int threadCount() const { return threadCount_; }
    Poco::Timespan pollTimeout() const { return pollTimeout_; }
    int maxReadsPerSocket() const { return maxReadsPerSocket_; }

private:
    int const threadCount_;
    Poco::Timespan const pollTimeout_;
    int const maxReadsPerSocket_;
    mutable std::mutex mutex_;
    std::set<Poco::Net::Socket> sockets_;
};

} // namespace WebTunnel
} // namespace Poco
