#include <arvolt/httpserver/ConnectionFactory.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/StreamSocket.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace arvolt {

namespace {

// A descriptor of the connection's own: Poco closes the socket's at the end of the HTTP session,
// before the connection is gone, and that number may be reused meanwhile. Throws when none is left.
poco_socket_t duplicate(Poco::Net::StreamSocket& socket)
{
    return socket.impl()->fcntl(F_DUPFD_CLOEXEC, 0);
}

// A handler that tells the factory, once its answer is out, that the next header is due.
class AnsweringHandler : public Poco::Net::HTTPRequestHandler
{
public:
    AnsweringHandler(std::unique_ptr<Poco::Net::HTTPRequestHandler> handler, ConnectionFactory& owner,
                     poco_socket_t fd)
        : handler_(std::move(handler)), owner_(owner), fd_(fd)
    {
    }

    ~AnsweringHandler() override { owner_.awaitHeader(fd_); }

    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override
    {
        handler_->handleRequest(request, response);
    }

private:
    std::unique_ptr<Poco::Net::HTTPRequestHandler> const handler_;
    ConnectionFactory& owner_;
    poco_socket_t const fd_;
};

// The handler factory one connection sees: asked for a handler only once a whole header has arrived.
class HeaderWatch : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    HeaderWatch(Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, ConnectionFactory& owner)
        : handlers_(std::move(handlers)), owner_(owner)
    {
    }

    void watch(poco_socket_t fd) { fd_ = fd; }

    Poco::Net::HTTPRequestHandler* createRequestHandler(Poco::Net::HTTPServerRequest const& request) override
    {
        owner_.headerArrived(fd_);
        std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(handlers_->createRequestHandler(request));
        if (!handler) {
            // The server answers such a request itself, at once.
            owner_.awaitHeader(fd_);
            return nullptr;
        }
        return new AnsweringHandler(std::move(handler), owner_, fd_);
    }

private:
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
    ConnectionFactory& owner_;
    poco_socket_t fd_ = POCO_INVALID_SOCKET;
};

// An HTTP connection known to its factory from its start to its end.
class Connection : public Poco::Net::HTTPServerConnection
{
public:
    Connection(Poco::Net::StreamSocket const& socket, Poco::Net::HTTPServerParams::Ptr params,
               Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, ConnectionFactory& owner)
        : Connection(socket, std::move(params), new HeaderWatch(std::move(handlers), owner), owner)
    {
    }

    ~Connection() override
    {
        owner_.remove(fd_);
        ::close(fd_);
    }

private:
    // The watch belongs to the base from here on.
    Connection(Poco::Net::StreamSocket const& socket, Poco::Net::HTTPServerParams::Ptr params,
               HeaderWatch* watch, ConnectionFactory& owner)
        : HTTPServerConnection(socket, params, Poco::Net::HTTPRequestHandlerFactory::Ptr(watch)),
          owner_(owner), fd_(duplicate(this->socket()))
    {
        watch->watch(fd_);
        owner_.add(fd_);
    }

    ConnectionFactory& owner_;
    poco_socket_t const fd_;
};

} // namespace

ConnectionFactory::ConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                                     Poco::Net::HTTPRequestHandlerFactory::Ptr handlers)
    : params_(std::move(params)), handlers_(std::move(handlers)),
      watchdog_(&ConnectionFactory::watchDeadlines, this)
{
}

ConnectionFactory::~ConnectionFactory()
{
    {
        std::lock_guard<std::mutex> const lock(mutex_);
        closing_ = true;
    }
    deadlinesChanged_.notify_all();
    watchdog_.join();
}

Poco::Net::TCPServerConnection* ConnectionFactory::createConnection(Poco::Net::StreamSocket const& socket)
{
    return new Connection(socket, params_, handlers_, *this);
}

void ConnectionFactory::add(poco_socket_t fd)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> const lock(mutex_);
        Clock::time_point const due = Clock::now() + headerTimeout;
        live_[fd] = due;
        wake = due < watchdogWakes_;
        if (aborting_) {
            // Taken from the queue after the stop: it ends before its first read.
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    if (wake) {
        deadlinesChanged_.notify_all();
    }
}

void ConnectionFactory::remove(poco_socket_t fd)
{
    std::lock_guard<std::mutex> const lock(mutex_);
    if (live_.erase(fd) != 0 && live_.empty()) {
        idle_.notify_all();
    }
}

void ConnectionFactory::headerArrived(poco_socket_t fd)
{
    std::lock_guard<std::mutex> const lock(mutex_);
    auto const found = live_.find(fd);
    if (found != live_.end()) {
        found->second = Clock::time_point::max();
    }
}

void ConnectionFactory::awaitHeader(poco_socket_t fd)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> const lock(mutex_);
        auto const found = live_.find(fd);
        if (found != live_.end()) {
            found->second = Clock::now() + headerTimeout;
            // Every deadline is the same time-out ahead: the watchdog needs waking only when it sleeps
            // without one, not once a request.
            wake = found->second < watchdogWakes_;
        }
    }
    if (wake) {
        deadlinesChanged_.notify_all();
    }
}

void ConnectionFactory::abortConnections()
{
    std::lock_guard<std::mutex> const lock(mutex_);
    aborting_ = true;
    for (auto const& connection : live_) {
        ::shutdown(connection.first, SHUT_RDWR);
    }
}

void ConnectionFactory::waitForConnections()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return live_.empty(); });
}

void ConnectionFactory::watchDeadlines()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closing_) {
        Clock::time_point const now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (auto& connection : live_) {
            if (connection.second <= now) {
                // Its thread reads end of stream and closes the connection; the answer to a partial
                // header can still go out.
                ::shutdown(connection.first, SHUT_RD);
                connection.second = Clock::time_point::max();
            } else {
                next = std::min(next, connection.second);
            }
        }
        watchdogWakes_ = next;
        if (next == Clock::time_point::max()) {
            deadlinesChanged_.wait(lock);
        } else {
            deadlinesChanged_.wait_until(lock, next);
        }
    }
}

bool stopServer(std::unique_ptr<Poco::Net::TCPServer>& server,
                Poco::SharedPtr<ConnectionFactory>& connections)
{
    if (!server) {
        return false;
    }
    server->stop();
    connections->abortConnections();
    connections->waitForConnections();
    server.reset();
    return true;
}

} // namespace arvolt
