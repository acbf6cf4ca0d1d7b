#include "Bss/Bss_Net/BSS_NET_SocketWait.h"

#include <cerrno>
#include <cstdio>

namespace BSS::NET {

ErrTextT errText(int err)
{
    ErrTextT out;
    std::snprintf(out.text, sizeof(out.text), "%X", static_cast<unsigned int>(err));
    return out;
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

} // namespace BSS::NET
