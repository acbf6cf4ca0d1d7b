#include <rest/ExchangeCanceller.h>

#include <Poco/Exception.h>
#include <Poco/Net/SocketImpl.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rest {

ExchangeCanceller::ExchangeCanceller() = default;

ExchangeCanceller::~ExchangeCanceller() = default;

void ExchangeCanceller::cancel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    // Shut down, not closed: the exchanging thread still holds its own descriptor. Both directions,
    // since only the write side's shutdown wakes a send that a peer never takes. A later write (the
    // TLS goodbye) fails with EPIPE; its SIGPIPE stays pending instead of ending the process, as POCO's
    // Foundation blocks that signal when it loads and every thread started after inherits the mask.
    for (int const duplicate : watched_) {
        ::shutdown(duplicate, SHUT_RDWR);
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

std::unique_ptr<ExchangeCanceller::Watch> ExchangeCanceller::watch(Poco::Net::Socket const& socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) {
        throw Poco::IOException("The exchange was cancelled");
    }
    int const duplicate = ::fcntl(socket.impl()->sockfd(), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        throw Poco::IOException("Cannot watch the socket", std::strerror(errno));
    }
    watched_.insert(duplicate);
    return std::unique_ptr<Watch>(new Watch(*this, duplicate));
}

ExchangeCanceller::Watch::Watch(ExchangeCanceller& owner, int duplicate)
    : owner_(owner), duplicate_(duplicate)
{
}

ExchangeCanceller::Watch::~Watch()
{
    std::lock_guard<std::mutex> lock(owner_.mutex_);
    owner_.watched_.erase(duplicate_);
    ::close(duplicate_);
}

} // namespace rest
