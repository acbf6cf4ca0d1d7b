#pragma once

#include <rest/ExchangeCanceller.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>

#include <memory>
#include <string>

namespace rest {

// An HTTP session, over TLS when it has a context, whose connection a canceller can end from another
// thread at every step: its socket is watched before it connects. The TLS handshake is bounded by the
// session's time-out as a whole, not per read.
class WatchedClientSession : public Poco::Net::HTTPClientSession
{
public:
    // A null context means plain HTTP. The canceller, when given, outlives the session.
    WatchedClientSession(Poco::Net::Context::Ptr context, ExchangeCanceller* canceller);
    WatchedClientSession(std::string const& host, Poco::UInt16 port, Poco::Net::Context::Ptr context,
                         ExchangeCanceller* canceller);
    ~WatchedClientSession() override;

    bool secure() const override;

    // Ends the watch of the connection made last: a later cancel() leaves it alone. Called once the
    // exchange is over, also when the socket was handed on (a WebSocket).
    void endWatch();

protected:
    void connect(Poco::Net::SocketAddress const& address) override;
    // A TLS peer that closes without its closing alert ends the answer, as the library's HTTPS
    // session takes it; a declared length still tells a short answer.
    int read(char* buffer, std::streamsize length) override;

private:
    Poco::Net::Context::Ptr context_;
    ExchangeCanceller* canceller_;
    std::unique_ptr<ExchangeCanceller::Watch> watch_;
};

} // namespace rest
