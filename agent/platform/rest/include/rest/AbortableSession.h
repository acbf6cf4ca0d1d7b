#pragma once

#include <rest/RunningExchanges.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>

#include <cstdint>
#include <memory>
#include <string>

namespace rest {

// An HTTP session, over TLS when it has a context, whose connection can be aborted from another thread
// at every step: its socket is registered with the running exchanges before it connects. The TLS
// handshake is bounded by the session's time-out as a whole, not per read.
class AbortableSession : public Poco::Net::HTTPClientSession
{
public:
    // Host and port are set before the first request. A null context means plain HTTP.
    AbortableSession(Poco::Net::Context::Ptr tls, RunningExchanges& running);
    AbortableSession(std::string const& host, std::uint16_t port, Poco::Net::Context::Ptr tls,
                     RunningExchanges& running);
    ~AbortableSession() override;

    bool secure() const override;

protected:
    void connect(Poco::Net::SocketAddress const& address) override;
    // A TLS peer that closes without its closing alert ends the answer, as the library's HTTPS
    // session takes it; a declared length still tells a short answer.
    int read(char* buffer, std::streamsize length) override;

private:
    Poco::Net::Context::Ptr tls_;
    RunningExchanges& running_;
    std::unique_ptr<RunningExchanges::Entry> entry_;
};

} // namespace rest
