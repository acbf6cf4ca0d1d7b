#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

#include <condition_variable>
#include <mutex>
#include <set>

namespace arvolt {

// Makes the HTTP connections of one server and keeps the raw descriptor of each live one. A stop
// ends them by shutting those descriptors down underneath: each connection's own thread then reads
// end of stream and closes itself, so no TLS call ever runs beside the connection's own (OpenSSL
// allows one thread per connection at a time).
class ConnectionFactory : public Poco::Net::TCPServerConnectionFactory
{
public:
    ConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                      Poco::Net::HTTPRequestHandlerFactory::Ptr handlers);

    Poco::Net::TCPServerConnection* createConnection(Poco::Net::StreamSocket const& socket) override;

    // Shuts down the descriptor of every live connection, and of each one that starts afterwards.
    void abortConnections();
    // Returns once no connection is live.
    void waitForConnections();

    // Called by each connection on its own thread with a descriptor of its socket that it keeps open
    // until after the removal.
    void add(poco_socket_t fd);
    void remove(poco_socket_t fd);

private:
    Poco::Net::HTTPServerParams::Ptr const params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr const handlers_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<poco_socket_t> live_;
    bool aborting_ = false;
};

} // namespace arvolt
