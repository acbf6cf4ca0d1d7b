#include "ConnectionFactory.h"

#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/StreamSocket.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace arvolt {

namespace {

// A descriptor of the connection's own: Poco closes the socket's at the end of the HTTP session,
// before the connection is gone, and that number may be reused meanwhile. Throws when none is left.
poco_socket_t duplicate(Poco::Net::StreamSocket& socket)
{
    return socket.impl()->fcntl(F_DUPFD_CLOEXEC, 0);
}

// An HTTP connection known to its factory from its start to its end.
class Connection : public Poco::Net::HTTPServerConnection
{
public:
    Connection(Poco::Net::StreamSocket const& socket, Poco::Net::HTTPServerParams::Ptr params,
               Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, ConnectionFactory& owner)
        : HTTPServerConnection(socket, params, handlers), owner_(owner), fd_(duplicate(this->socket()))
    {
        owner_.add(fd_);
    }

    ~Connection() override
    {
        owner_.remove(fd_);
        ::close(fd_);
    }

private:
    ConnectionFactory& owner_;
    poco_socket_t const fd_;
};

} // namespace

ConnectionFactory::ConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                                     Poco::Net::HTTPRequestHandlerFactory::Ptr handlers)
    : params_(std::move(params)), handlers_(std::move(handlers))
{
}

Poco::Net::TCPServerConnection* ConnectionFactory::createConnection(Poco::Net::StreamSocket const& socket)
{
    return new Connection(socket, params_, handlers_, *this);
}

void ConnectionFactory::add(poco_socket_t fd)
{
    std::lock_guard<std::mutex> const lock(mutex_);
    live_.insert(fd);
    if (aborting_) {
        // Taken from the queue after the stop: it ends before its first read.
        ::shutdown(fd, SHUT_RDWR);
    }
}

void ConnectionFactory::remove(poco_socket_t fd)
{
    std::lock_guard<std::mutex> const lock(mutex_);
    if (live_.erase(fd) != 0 && live_.empty()) {
        idle_.notify_all();
    }
}

void ConnectionFactory::abortConnections()
{
    std::lock_guard<std::mutex> const lock(mutex_);
    aborting_ = true;
    for (poco_socket_t const fd : live_) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

void ConnectionFactory::waitForConnections()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return live_.empty(); });
}

} // namespace arvolt
