/*
 * Runs an HTTP or TLS session whose socket is registered with a RunningExchanges before it
 * connects, so that an abort on another thread can shut it down during the connect, the handshake
 * and the answer. connect makes the socket, registers it, connects it and, given a context,
 * replaces it by the TLS socket that handshake returns. Later reads go through read, which takes
 * an abrupt TLS close as the end of the answer. The RunningExchanges is held by reference and has
 * to outlive the session.
 */
#include <rest/AbortableSession.h>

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
    // Set before attach, so that each handshake step returns with what it waits for instead of
    // blocking beyond the time-out.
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
        Poco::Timespan const left = timeout - Poco::Timespan(started.elapsed());
        if (left <= Poco::Timespan(0)) {
            throw Poco::TimeoutException("TLS handshake timed out");
        }
        // The result needs no check: when the poll runs out, the next round finds no time left and
        // throws.
        plain.poll(left, step == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_READ
                             ? Poco::Net::Socket::SELECT_READ
                             : Poco::Net::Socket::SELECT_WRITE);
    }
    plain.setBlocking(true);
    secure.setBlocking(true);
    secure.verifyPeerCertificate();
    return secure;
}

} // namespace

AbortableSession::AbortableSession(Poco::Net::Context::Ptr tls, RunningExchanges& running)
    : tls_(tls), running_(running)
{
}

AbortableSession::AbortableSession(std::string const& host, std::uint16_t port, Poco::Net::Context::Ptr tls,
                                   RunningExchanges& running)
    : Poco::Net::HTTPClientSession(host, port), tls_(tls), running_(running)
{
}

AbortableSession::~AbortableSession() = default;

bool AbortableSession::secure() const
{
    return !tls_.isNull();
}

void AbortableSession::connect(Poco::Net::SocketAddress const& address)
{
    // The descriptor exists before the connect starts, so an abort reaches the connect too.
    attachSocket(Poco::Net::StreamSocket(address.family()));
    // Dropped first, so the old connection's entry is gone even when the new one throws because of
    // an abort.
    entry_.reset();
    entry_.reset(new RunningExchanges::Entry(running_, socket()));
    Poco::Net::HTTPClientSession::connect(address);
    if (tls_) {
        attachSocket(handshake(socket(), getHost(), tls_, getTimeout()));
    }
}

int AbortableSession::read(char* buffer, std::streamsize length)
{
    try {
        return Poco::Net::HTTPClientSession::read(buffer, length);
    } catch (Poco::Net::SSLConnectionUnexpectedlyClosedException const&) {
        if (tls_) {
            return 0;
        }
        throw;
    }
}

} // namespace rest
