/*
 * Keeps a set of sockets behind one mutex and closes those still held on reset() or destruction.
 */
#include "Poco/WebTunnel/SocketDispatcher.h"

#include <Poco/Exception.h>

namespace Poco {
namespace WebTunnel {

SocketDispatcher::SocketDispatcher(int threadCount, Poco::Timespan pollTimeout, int maxReadsPerSocket)
    : threadCount_(threadCount), pollTimeout_(pollTimeout), maxReadsPerSocket_(maxReadsPerSocket)
{
}

SocketDispatcher::~SocketDispatcher()
{
    reset();
}

void SocketDispatcher::add(Poco::Net::Socket const& socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Sockets compare by the implementation they share, so adding a copy of a held one changes
    // nothing.
    sockets_.insert(socket);
}

void SocketDispatcher::remove(Poco::Net::Socket const& socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(socket);
}

std::size_t SocketDispatcher::socketCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sockets_.size();
}

void SocketDispatcher::reset()
{
    // Swapped out under the lock and closed after it, so a slow close blocks no other caller; a
    // socket added meanwhile stays held.
    std::set<Poco::Net::Socket> sockets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sockets.swap(sockets_);
    }
    for (Poco::Net::Socket socket : sockets) { // a copy shares the socket it closes
        // One try per socket: a failed close must not keep the rest open.
        try {
            socket.close();
        } catch (Poco::Exception const&) {
            // already closed by its peer
        }
    }
}

} // namespace WebTunnel
} // namespace Poco
