#pragma once

#include <chrono>
#include <poll.h>

namespace BSS::NET {

// errno as upper-case hex without prefix, the form the socket ports' messages use.
struct ErrTextT
{
    char text[16];
};
ErrTextT errText(int err);

// Milliseconds until deadline, 0 once it has passed.
int msLeft(std::chrono::steady_clock::time_point deadline);

// poll that a signal does not end early: retried with the time left.
int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs);

} // namespace BSS::NET
