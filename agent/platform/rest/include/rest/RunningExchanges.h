#pragma once

#include <Poco/Net/Socket.h>

#include <mutex>
#include <set>

namespace rest {

// The sockets of one owner's exchanges in flight, so that a stop ends them at once: abort shuts every
// one down underneath its exchange, which then fails, and refuses every later exchange until reset.
class RunningExchanges
{
public:
    RunningExchanges();
    ~RunningExchanges();
    RunningExchanges(RunningExchanges const&) = delete;
    RunningExchanges& operator=(RunningExchanges const&) = delete;

    // One socket registered for the life of the object. It holds a descriptor of its own on the
    // socket, so an abort never reaches a descriptor number that the exchange has closed and the
    // system has given to another file meanwhile.
    class Entry
    {
    public:
        // Throws RestRequestAbortedException when the exchanges are aborted.
        Entry(RunningExchanges& running, Poco::Net::Socket const& socket);
        ~Entry();
        Entry(Entry const&) = delete;
        Entry& operator=(Entry const&) = delete;

    private:
        RunningExchanges& running_;
        int descriptor_;
    };

    // May be called from any thread.
    void abort();
    void reset();
    bool aborted() const;

private:
    mutable std::mutex mutex_;
    bool aborted_ = false;
    std::set<int> descriptors_;
};

} // namespace rest
