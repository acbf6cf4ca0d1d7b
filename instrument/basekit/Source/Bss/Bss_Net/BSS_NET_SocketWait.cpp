/*
 * Gives the socket ports waits that keep to their time limits. A deadline is fixed once on the
 * steady clock and turned back into remaining milliseconds before each further poll, so neither
 * signals nor partial sends stretch it. sendWithin builds on pollRetrying and msLeft in this way;
 * the divisor used by scaledMs is the one piece of shared state, and it is atomic.
 */
#include "Bss/Bss_Net/BSS_NET_SocketWait.h"

#include "Bss/Bss_Tsk/BSS_TSK_Task.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <netdb.h>
#include <sys/socket.h>

namespace BSS::NET {

namespace {

std::atomic<unsigned int> s_uiWaitDivisor{1};

} // namespace

ErrTextT errText(int err)
{
    ErrTextT out;
    // Returned by value, so threads share no buffer; error 104 gives "68".
    std::snprintf(out.text, sizeof(out.text), "%X", static_cast<unsigned int>(err));
    return out;
}

int scaledMs(unsigned int nominalMs)
{
    // With a divisor of 10, 5000 ms becomes 500; a nominal time below the divisor becomes 0.
    return static_cast<int>(nominalMs / s_uiWaitDivisor.load());
}

void setWaitDivisor(unsigned int divisor)
{
    // Zero is replaced by 1 because scaledMs divides by this value.
    s_uiWaitDivisor.store(divisor == 0 ? 1 : divisor);
}

int msLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int rc = ::poll(fds, count, timeoutMs);
        if (rc >= 0 || errno != EINTR) {
            return rc;
        }
        timeoutMs = msLeft(deadline);
    }
}

bool waitWhileActive(const std::function<bool()>& isActive, int timeoutMs)
{
    if (timeoutMs < 0) {
        while (isActive()) {
            BSS::TSK::TaskC::delay(100);
        }
        return true;
    }
    int left = timeoutMs;
    // With 250 ms this sleeps 100 twice and leaves 50 for the last delay, followed by one final
    // look.
    while (left > 100) {
        if (!isActive()) {
            return true;
        }
        BSS::TSK::TaskC::delay(100);
        left -= 100;
    }
    if (isActive()) {
        BSS::TSK::TaskC::delay(left);
    }
    return !isActive();
}

bool lookUpHost(const char* name, in_addr& address, int& error)
{
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    error = ::getaddrinfo(name, nullptr, &hints, &found);
    if (error != 0 || found == nullptr) {
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

SendResultT sendWithin(int socket, const unsigned char* data, unsigned int length,
                       std::chrono::steady_clock::time_point deadline)
{
    SendResultT result{SendResultT::SENT, 0, 0};
    while (result.sent < length) {
        // MSG_DONTWAIT keeps send from blocking past the deadline, and MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that could end the process.
        const ssize_t n =
            ::send(socket, data + result.sent, length - result.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            result.sent += static_cast<unsigned int>(n);
            continue;
        }
        const int err = errno;
        if (n < 0 && err == EINTR) {
            continue;
        }
        if (n < 0 && err != EAGAIN && err != EWOULDBLOCK) {
            result.outcome = SendResultT::SEND_FAILED;
            result.error = err;
            return result;
        }
        pollfd fd{socket, POLLOUT, 0};
        // After the deadline msLeft gives 0 and poll still looks once, so a socket with room goes
        // on sending.
        const int ready = pollRetrying(&fd, 1, msLeft(deadline));
        if (ready == 0) {
            result.outcome = SendResultT::TIMED_OUT;
            return result;
        }
        if (ready < 0) {
            result.outcome = SendResultT::WAIT_FAILED;
            result.error = errno;
            return result;
        }
        // poll also returns for an error or hang-up; without room to write, looping again would
        // gain nothing.
        if ((fd.revents & POLLOUT) == 0) {
            result.outcome = SendResultT::EXCEPTION;
            return result;
        }
    }
    return result;
}

} // namespace BSS::NET
