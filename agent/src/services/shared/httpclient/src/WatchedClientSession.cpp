#include <arvolt/httpclient/WatchedClientSession.h>

#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

namespace {

// Shuts the socket down when the handshake has not ended by the deadline. OpenSSL reads with the
// socket's receive time-out each time, so that a silent peer would otherwise hold it several times over.
class HandshakeDeadline
{
public:
    HandshakeDeadline(int socket, Poco::Timespan const& timeout)
        : thread_([this, socket, timeout] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::microseconds(timeout.totalMicroseconds()),
                                   [this] { return done_; })) {
                  expired_ = true;
                  ::shutdown(socket, SHUT_RD); // as a cancel does
              }
          })
    {
    }

    ~HandshakeDeadline() { finish(); }

    // True when the deadline passed first.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        return expired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool expired_ = false;
    std::thread thread_;
};

} // namespace

WatchedClientSession::WatchedClientSession(std::string const& host, Poco::UInt16 port,
                                           Poco::Net::Context::Ptr context, ExchangeCanceller* canceller)
    : Poco::Net::HTTPClientSession(host, port), context_(std::move(context)), canceller_(canceller)
{
}

WatchedClientSession::~WatchedClientSession() = default;

void WatchedClientSession::endWatch()
{
    watch_.reset();
}

void WatchedClientSession::connect(Poco::Net::SocketAddress const& address)
{
    watch_.reset();
    // The descriptor exists before the connect, so that a cancel reaches the connect as well.
    Poco::Net::StreamSocket plain(address.family());
    if (canceller_ != nullptr) {
        watch_ = canceller_->watch(plain.impl()->sockfd());
    }
    attachSocket(plain);
    Poco::Net::HTTPSession::connect(address);
    if (context_.isNull()) {
        return;
    }
    HandshakeDeadline deadline(plain.impl()->sockfd(), getTimeout());
    try {
        Poco::Net::SecureStreamSocket secure =
            Poco::Net::SecureStreamSocket::attach(plain, getHost(), context_);
        if (deadline.finish()) {
            throw Poco::TimeoutException("TLS handshake", address.toString());
        }
        attachSocket(secure);
    } catch (Poco::TimeoutException const&) {
        throw;
    } catch (Poco::Exception const&) {
        if (deadline.finish()) {
            throw Poco::TimeoutException("TLS handshake", address.toString());
        }
        throw;
    }
}

int WatchedClientSession::read(char* buffer, std::streamsize length)
{
    try {
        return Poco::Net::HTTPClientSession::read(buffer, length);
    } catch (Poco::Net::SSLConnectionUnexpectedlyClosedException const&) {
        // A peer that closes without the TLS goodbye ends its answer, as for any HTTPS session.
        return 0;
    }
}

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
