#include <rest/RestRequestException.h>
#include <rest/RunningExchanges.h>

#include <Poco/Net/SocketImpl.h>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rest {

RunningExchanges::RunningExchanges() = default;

RunningExchanges::~RunningExchanges() = default;

RunningExchanges::Entry::Entry(RunningExchanges& running, Poco::Net::Socket const& socket)
    : running_(running), descriptor_(-1)
{
    std::lock_guard<std::mutex> lock(running_.mutex_);
    if (running_.aborted_) {
        throw RestRequestAbortedException();
    }
    descriptor_ = ::fcntl(socket.impl()->sockfd(), F_DUPFD_CLOEXEC, 0);
    if (descriptor_ < 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot register the exchange's socket");
    }
    running_.descriptors_.insert(descriptor_);
}

RunningExchanges::Entry::~Entry()
{
    std::lock_guard<std::mutex> lock(running_.mutex_);
    running_.descriptors_.erase(descriptor_);
    ::close(descriptor_);
}

void RunningExchanges::abort()
{
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    // Shut down, not closed: the exchanging thread still sends or receives on its own descriptor;
    // the shutdown wakes it with an error or the end of the stream.
    for (int const descriptor : descriptors_) {
        ::shutdown(descriptor, SHUT_RDWR);
    }
}

void RunningExchanges::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = false;
}

bool RunningExchanges::aborted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return aborted_;
}

} // namespace rest
