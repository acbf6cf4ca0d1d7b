#pragma once

#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <poll.h>

namespace BSS::NET {

// errno as upper-case hex without prefix, the form the socket ports' messages use.
struct ErrTextT
{
    char text[16];
};
ErrTextT errText(int err);

// The ports' waits and delays are given in their nominal milliseconds and pass through here; a test may
// divide them all by one factor (1 by default) so that time-outs run out sooner.
int scaledMs(unsigned int nominalMs);
void setWaitDivisor(unsigned int divisor);

// Milliseconds until deadline, 0 once it has passed.
int msLeft(std::chrono::steady_clock::time_point deadline);

// poll that a signal does not end early: retried with the time left.
int pollRetrying(pollfd* fds, nfds_t count, int timeoutMs);

// The ports' waitForStop: looks every 100 ms whether the worker still runs; a negative time-out waits
// for good. True once it has stopped.
bool waitWhileActive(const std::function<bool()>& isActive, int timeoutMs);

// The first IPv4 address of a host name; false with the resolver's code when there is none.
bool lookUpHost(const char* name, in_addr& address, int& error);

// Sends all of data on a non-blocking socket, waiting for room until the deadline.
struct SendResultT
{
    enum OutcomeE { SENT, TIMED_OUT, WAIT_FAILED, EXCEPTION, SEND_FAILED };
    OutcomeE outcome;
    unsigned int sent;
    int error; // errno of a failed wait or send
};
SendResultT sendWithin(int socket, const unsigned char* data, unsigned int length,
                       std::chrono::steady_clock::time_point deadline);

} // namespace BSS::NET
