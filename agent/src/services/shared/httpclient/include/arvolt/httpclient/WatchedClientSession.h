#pragma once

#include <arvolt/httpclient/ExchangeCanceller.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>

#include <memory>
#include <string>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

// An HTTP session, over TLS when a context is given, whose connection a canceller can end from another
// thread and whose TLS handshake ends within the session's time-out as a whole (not per read).
class WatchedClientSession : public Poco::Net::HTTPClientSession
{
public:
    // The canceller, when given, outlives the session.
    WatchedClientSession(std::string const& host, Poco::UInt16 port, Poco::Net::Context::Ptr context,
                         ExchangeCanceller* canceller);
    ~WatchedClientSession() override;

    // Ends the watch of the connection made last: a later cancel() leaves it alone. Called once the
    // exchange is over, also when the socket was handed on (a WebSocket).
    void endWatch();

protected:
    void connect(Poco::Net::SocketAddress const& address) override;
    int read(char* buffer, std::streamsize length) override;

private:
    Poco::Net::Context::Ptr context_;
    ExchangeCanceller* canceller_;
    std::unique_ptr<ExchangeCanceller::Watch> watch_;
};

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
