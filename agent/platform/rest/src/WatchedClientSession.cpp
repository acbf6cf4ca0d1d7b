/*
 * Connects an HTTP session, over TLS when it has a context, while a canceller may shut the
 * connection down from another thread. connect places the watch on the bare socket, then connects
 * it and runs the TLS handshake over that same socket, so one watch covers the later request and
 * answer as well. A canceller that is already cancelled makes watch throw, and no connection is
 * attempted.
 */
#include <rest/WatchedClientSession.h>

#include <Poco/Exception.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timestamp.h>

namespace rest {

namespace {

// A non-blocking handshake that polls for each step with the time still left, so that a peer
// trickling its bytes cannot stretch it past the time-out.
Poco::Net::SecureStreamSocket handshake(Poco::Net::StreamSocket& plain, std::string const& host,
                                        Poco::Net::Context::Ptr const& context, Poco::Timespan const& timeout)
{
    Poco::Timestamp const started;
    plain.setBlocking(false);
    Poco::Net::SecureStreamSocket secure = Poco::Net::SecureStreamSocket::attach(plain, host, context);
    for (;;) {
        int const step = secure.completeHandshake();
        if (step == 1) {
            break;
        }
        if (step != Poco::Net::SecureStreamSocket::ERR_SSL_WANT_READ &&
            step != Poco::Net::SecureStreamSocket::ERR_SSL_WANT_WRITE) {
            throw Poco::Net::SSLConnectionUnexpectedlyClosedException();
        }
        // The time left shrinks with each round: with a time-out of 60 s and 45 s gone, the next
        // poll waits at most 15 s. A cancel wakes the poll, and the next step then fails.
        Poco::Timespan const left = timeout - Poco::Timespan(started.elapsed());
        if (left <= Poco::Timespan(0)) {
            throw Poco::TimeoutException("TLS handshake timed out");
        }
        plain.poll(left, step == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_READ
                             ? Poco::Net::Socket::SELECT_READ
                             : Poco::Net::Socket::SELECT_WRITE);
    }
    plain.setBlocking(true);
    secure.setBlocking(true);
    // The stepwise handshake leaves the certificate check to this call. It runs before the socket
    // is handed back, so the request is sent only after the check that the context asks for.
    secure.verifyPeerCertificate();
    return secure;
}

} // namespace

WatchedClientSession::WatchedClientSession(Poco::Net::Context::Ptr context, ExchangeCanceller* canceller)
    : context_(std::move(context)), canceller_(canceller)
{
}

WatchedClientSession::WatchedClientSession(std::string const& host, Poco::UInt16 port,
                                           Poco::Net::Context::Ptr context, ExchangeCanceller* canceller)
    : Poco::Net::HTTPClientSession(host, port), context_(std::move(context)), canceller_(canceller)
{
}

WatchedClientSession::~WatchedClientSession() = default;

bool WatchedClientSession::secure() const
{
    return !context_.isNull();
}

void WatchedClientSession::endWatch()
{
    watch_.reset();
}

void WatchedClientSession::connect(Poco::Net::SocketAddress const& address)
{
    // Drops the watch of an earlier connection first, so that a throw from watch leaves none
    // behind.
    watch_.reset();
    // The descriptor exists before the connect starts, so that a cancel reaches the connect too.
    Poco::Net::StreamSocket plain(address.family());
    if (canceller_ != nullptr) {
        watch_ = canceller_->watch(plain);
    }
    attachSocket(plain);
    Poco::Net::HTTPClientSession::connect(address);
    if (context_) {
        attachSocket(handshake(socket(), getHost(), context_, getTimeout()));
    }
}

int WatchedClientSession::read(char* buffer, std::streamsize length)
{
    try {
        return Poco::Net::HTTPClientSession::read(buffer, length);
    } catch (Poco::Net::SSLConnectionUnexpectedlyClosedException const&) {
        if (context_) {
            return 0;
        }
        throw;
    }
}

} // namespace rest
