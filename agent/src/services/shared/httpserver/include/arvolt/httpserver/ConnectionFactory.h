#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/SharedPtr.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace arvolt {

// Makes the HTTP connections of one server and keeps the raw descriptor of each live one.
//
// A stop ends them by shutting those descriptors down underneath: each connection's own thread then
// reads end of stream and closes itself, so no TLS call ever runs beside the connection's own (OpenSSL
// allows one thread per connection at a time).
//
// A connection whose next request header (and, first of all, its TLS handshake) has not arrived whole
// within headerTimeout is ended the same way: a peer that sends nothing, or a byte now and then,
// would hold a thread of the pool for as long as it likes.
class ConnectionFactory : public Poco::Net::TCPServerConnectionFactory
{
public:
    using Clock = std::chrono::steady_clock;

    // From the connection's start, or from the end of its previous answer.
    static constexpr std::chrono::seconds headerTimeout{5};

    ConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                      Poco::Net::HTTPRequestHandlerFactory::Ptr handlers);
    ~ConnectionFactory() override;

    Poco::Net::TCPServerConnection* createConnection(Poco::Net::StreamSocket const& socket) override;

    // Shuts down the descriptor of every live connection, and of each one that starts afterwards.
    void abortConnections();
    // Returns once no connection is live.
    void waitForConnections();

    // Called by each connection on its own thread with a descriptor of its socket that it keeps open
    // until after the removal. A connection is added waiting for a header.
    void add(poco_socket_t fd);
    void remove(poco_socket_t fd);
    // The header has arrived: no deadline while its request is handled.
    void headerArrived(poco_socket_t fd);
    // The answer is out: the next header is due within headerTimeout.
    void awaitHeader(poco_socket_t fd);

private:
    void watchDeadlines();

    Poco::Net::HTTPServerParams::Ptr const params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr const handlers_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::condition_variable deadlinesChanged_;
    // Each live descriptor with the time its header is due; Clock::time_point::max() for none.
    std::map<poco_socket_t, Clock::time_point> live_;
    // When the watchdog wakes next by itself; a deadline before it has to wake it.
    Clock::time_point watchdogWakes_ = Clock::time_point::max();
    bool aborting_ = false;
    bool closing_ = false;
    std::thread watchdog_;
};

// Stops a running server made with the factory: no new connection first, then each live one is ended
// underneath and closes on its own thread; returns once they have closed, with the server gone and the
// factory left to the caller. False, doing nothing, when there is no server.
bool stopServer(std::unique_ptr<Poco::Net::TCPServer>& server,
                Poco::SharedPtr<ConnectionFactory>& connections);

} // namespace arvolt
