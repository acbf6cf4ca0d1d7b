#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace arvolt {
inline namespace ARVOLT_HTTP_CLIENT_COPY {

// Lets another thread end the exchanges of the sessions that use it: cancel() shuts their sockets down
// for reading at once, which wakes a connect, handshake or receive that waits (a send that waits ends
// with the session's time-out), and refuses every further connection until reset().
class ExchangeCanceller
{
public:
    ExchangeCanceller() = default;
    ExchangeCanceller(ExchangeCanceller const&) = delete;
    ExchangeCanceller& operator=(ExchangeCanceller const&) = delete;

    void cancel();
    void reset();
    bool cancelled() const;

    // One socket watched until the watch ends. It keeps a duplicate of the descriptor, so that a
    // socket closed and its number reused elsewhere is never shut down by mistake.
    class Watch
    {
    public:
        Watch(ExchangeCanceller& owner, int duplicate);
        ~Watch();
        Watch(Watch const&) = delete;
        Watch& operator=(Watch const&) = delete;

    private:
        ExchangeCanceller& owner_;
        int duplicate_;
    };

    // Watches the socket; throws Poco::IOException when cancelled.
    std::unique_ptr<Watch> watch(int socket);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<int> watched_;
};

} // namespace ARVOLT_HTTP_CLIENT_COPY
} // namespace arvolt
