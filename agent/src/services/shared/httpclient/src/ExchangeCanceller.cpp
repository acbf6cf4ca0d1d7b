#include <arvolt/httpclient/ExchangeCanceller.h>

#include <Poco/Exception.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

void ExchangeCanceller::cancel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    // The read side only: it wakes a connect, a handshake and a receive, and a later write (the TLS
    // goodbye of the close) still reaches the peer instead of raising SIGPIPE.
    for (int const socket : watched_) {
        ::shutdown(socket, SHUT_RD);
    }
}

void ExchangeCanceller::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = false;
}

bool ExchangeCanceller::cancelled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

std::unique_ptr<ExchangeCanceller::Watch> ExchangeCanceller::watch(int socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) {
        throw Poco::IOException("The exchange was cancelled");
    }
    int const duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        throw Poco::IOException("Cannot watch the socket", std::strerror(errno));
    }
    watched_.push_back(duplicate);
    return std::make_unique<Watch>(*this, duplicate);
}

ExchangeCanceller::Watch::Watch(ExchangeCanceller& owner, int duplicate)
    : owner_(owner), duplicate_(duplicate)
{
}

ExchangeCanceller::Watch::~Watch()
{
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    auto& watched = owner_.watched_;
    watched.erase(std::remove(watched.begin(), watched.end(), duplicate_), watched.end());
    ::close(duplicate_);
}

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
