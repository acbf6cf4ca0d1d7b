#pragma once

#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace arvolt {
class IStream;
namespace core {
namespace streamcore {
class StreamRepository;
}
} // namespace core

namespace example {

// What happened to the data of one run, told on the console one line per step, and counted for the
// summary. It follows three streams of the agent:
// - the derived samples: the vault subscribed before us and stored each one when we see it;
// - the buffered stream: the broker link subscribed before us, and a QoS 1 publish returns only when
//   the broker acknowledged it, so we see a record after its publish was acknowledged, while the
//   vault delivers it from its store;
// - the commands that arrived from the broker, and the agent's log lines, for a command that the
//   broker link could not turn into a sample (its reason goes to the log only);
// - the broker link's status: each change of its connection is told once, while what fails on each
//   tick of an outage goes to the log file only. It is passed on to the delivery stream, which the
//   vault delivers by, only once all four subscriptions are in place: a record of an earlier run
//   would otherwise go out as soon as the link connects, before we could count it.
class DataRoad
{
public:
    struct Counts
    {
        unsigned pushed = 0;
        unsigned stored = 0;
        unsigned published = 0;
        unsigned delivered = 0;
        unsigned received = 0;
        // Records of earlier runs, left in the store when those runs ended without a broker.
        unsigned earlier = 0;
    };

    DataRoad(core::streamcore::StreamRepository& streams, std::string run, std::string topic,
             std::string const& linkStatus, std::string const& delivery, std::string const& remoteLog);
    // Unsubscribes.
    ~DataRoad();
    DataRoad(DataRoad const&) = delete;
    DataRoad& operator=(DataRoad const&) = delete;

    // Said before the reading is pushed, so that its line comes before the derived sample's.
    void readingPushing(std::uint32_t number, std::string const& sensor, double celsius);
    void readingPushed();
    void say(std::string const& line);

    // True once every reading pushed was stored and every stored record delivered.
    bool waitUntilDelivered(std::chrono::milliseconds deadline);
    Counts counts() const;

private:
    void onDerived(core::streamcore::SubscriptionArgs& args);
    void onBuffered(core::streamcore::SubscriptionArgs& args);
    void onCommand(core::streamcore::SubscriptionArgs& args);
    void onLinkStatus(core::streamcore::SubscriptionArgs& args);
    void onLogLine(core::streamcore::SubscriptionArgs& args);
    void passLinkStatusOn();
    // False for a number delivered before.
    bool markDeliveredLocked(std::uint32_t number);
    void sayLocked(std::string const& line);
    unsigned waitingLocked() const;

    std::string run_;
    std::string topic_;
    IStream& derived_;
    IStream& buffered_;
    IStream& commands_;
    IStream& linkStatus_;
    IStream& delivery_;
    IStream& remoteLog_;
    CallerId const caller_;
    core::streamcore::StreamSubscription derivedSubscription_;
    core::streamcore::StreamSubscription bufferedSubscription_;
    core::streamcore::StreamSubscription commandSubscription_;
    core::streamcore::StreamSubscription linkStatusSubscription_;
    core::streamcore::StreamSubscription remoteLogSubscription_;
    // Apart from mutex_: the vault's worker holds its own lock while our delivery callback takes mutex_.
    std::mutex passOnMutex_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Counts counts_;
    // Every number below deliveredBelow_ was delivered, and those of deliveredAbove_: records come
    // in order, so the set stays small however long the agent runs.
    std::uint32_t deliveredBelow_ = 1;
    std::set<std::uint32_t> deliveredAbove_;
    enum class Link { Unknown, Connected, Unreachable };
    Link link_ = Link::Unknown;
};

} // namespace example
} // namespace arvolt
