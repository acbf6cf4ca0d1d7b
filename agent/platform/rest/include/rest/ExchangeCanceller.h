#pragma once

#include <Poco/Net/Socket.h>

#include <memory>
#include <mutex>
#include <set>

namespace rest {

// Lets another thread end the exchanges of the sessions that use it: cancel() shuts their sockets down
// underneath them, which wakes a connect, a TLS handshake, a send or a receive that waits, and refuses
// every further connection until reset().
class ExchangeCanceller
{
public:
    ExchangeCanceller();
    ~ExchangeCanceller();
    ExchangeCanceller(ExchangeCanceller const&) = delete;
    ExchangeCanceller& operator=(ExchangeCanceller const&) = delete;

    // May be called from any thread.
    void cancel();
    void reset();
    bool cancelled() const;

    // One socket watched until the watch ends. It keeps a descriptor of its own on the socket, so that
    // a cancel never reaches a number that the exchange has closed and the system has given to
    // another file meanwhile.
    class Watch
    {
    public:
        ~Watch();
        Watch(Watch const&) = delete;
        Watch& operator=(Watch const&) = delete;

    private:
        friend class ExchangeCanceller;
        Watch(ExchangeCanceller& owner, int duplicate);

        ExchangeCanceller& owner_;
        int duplicate_;
    };

    // Watches the socket; throws Poco::IOException "The exchange was cancelled" when cancelled.
    std::unique_ptr<Watch> watch(Poco::Net::Socket const& socket);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::set<int> watched_;
};

} // namespace rest
