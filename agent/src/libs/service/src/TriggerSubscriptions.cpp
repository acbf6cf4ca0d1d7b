/*
 * Keeps the paths of the subscribed streams in a list guarded by the mutex. Subscribing adds a
 * path after the stream has taken the handler; unsubscribing empties the list first and then looks
 * the streams up again by path.
 */
#include <arvolt/service/TriggerSubscriptions.h>

#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamRepository.h>

#include <algorithm>

namespace arvolt {

TriggerSubscriptions::TriggerSubscriptions(Delegate const& handler) : handler_(handler.clone()) {}

TriggerSubscriptions::~TriggerSubscriptions() = default;

void TriggerSubscriptions::subscribe(core::streamcore::StreamRepository& streams, std::string const& path,
                                     std::string const& rule)
{
    core::streamcore::StreamSubscription const subscription(core::streamcore::ExpressionAlwaysOnEmpty(rule),
                                                            *handler_);
    streams.get(path).subscribe(subscription);
    std::lock_guard<std::mutex> lock(mutex_);
    // A second rule on a recorded path does subscribe again but needs no second entry, since one
    // unsubscribe takes the handler off the stream entirely.
    if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) {
        paths_.push_back(path);
    }
}

void TriggerSubscriptions::unsubscribeAll(core::streamcore::StreamRepository* streams)
{
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the list in one step, so of two concurrent calls just one gets the
        // recorded paths.
        paths.swap(paths_);
    }
    if (streams == nullptr) {
        return;
    }
    // A stream drops every subscription of an equal handler at once, whatever its rule.
    core::streamcore::StreamSubscription const ours(core::streamcore::ExpressionAlwaysOnEmpty(""), *handler_);
    for (std::string const& path : paths) {
        if (IStream* stream = streams->getPtr(path)) {
            stream->unsubscribe(ours);
        }
    }
}

} // namespace arvolt
