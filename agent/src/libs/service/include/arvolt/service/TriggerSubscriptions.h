#pragma once

#include <arvolt/streamcore/StreamSubscription.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace arvolt {

namespace core {
namespace streamcore {
class StreamRepository;
}
} // namespace core

// The streams a service has subscribed its one trigger handler to, each recorded once, so that all
// of its subscriptions go together: at shutdown, or when an init fails half way. No lock is held
// while a stream is (un)subscribed: a notification holds the stream's lock.
class TriggerSubscriptions
{
public:
    using Delegate = core::streamcore::StreamSubscription::Delegate;

    // Keeps a clone of the handler.
    explicit TriggerSubscriptions(Delegate const& handler);
    ~TriggerSubscriptions();

    TriggerSubscriptions(TriggerSubscriptions const&) = delete;
    TriggerSubscriptions& operator=(TriggerSubscriptions const&) = delete;

    // Subscribes the handler to the stream at the path under the rule's expression; a missing stream
    // or a malformed rule throws, and nothing is recorded.
    void subscribe(core::streamcore::StreamRepository& streams, std::string const& path,
                   std::string const& rule);
    // Forgets every recorded stream and takes the handler off those still in the repository; a null
    // repository only forgets them.
    void unsubscribeAll(core::streamcore::StreamRepository* streams);

private:
    std::unique_ptr<Delegate> handler_;
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

} // namespace arvolt
