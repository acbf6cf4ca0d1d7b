#pragma once

#include "ObserverThread.h"

#include <arvolt/service/ServiceForward.h>
#include <arvolt/service/ServicePrivateBase.h>
#include <arvolt/service/TriggerSubscriptions.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace arvolt {

// The running state of one observer: its configuration, subscriptions, thread and status.
class PlaceWatchPrivate : public ServicePrivateBase
{
public:
    PlaceWatchPrivate(Poco::Logger& logger, std::unique_ptr<ObserverThreadFactory> factory);
    // Drops the subscriptions first, so that no trigger reaches a thread being stopped.
    ~PlaceWatchPrivate();

    // The implementation of one init; std::invalid_argument without the stream, stream type and
    // service repositories.
    static std::unique_ptr<PlaceWatchPrivate> create(Poco::Logger& logger, ServiceArgs const& args);

    // Takes the stream repository of the arguments.
    void init(core::serialization::INode const& node, ServiceArgs const& args);
    // Reports the service inactive and drops its subscriptions.
    void shutdown();
    // Subscribes the trigger handler to the stream at the path with the rule's expression.
    void subscribe(std::string const& path, std::string const& rule);
    void unsubscribeAll();

    ServiceStatusHelper& status() { return status_; }
    std::string const& name() const { return name_; }

private:
    void onTrigger(core::streamcore::SubscriptionArgs& args);
    static std::uint64_t parseRetry(std::string const& text, ServiceStatusHelper const& status);

    std::unique_ptr<ObserverThreadFactory> factory_;
    std::string name_;
    std::uint64_t retryMs_ = 0;
    std::unique_ptr<ObserverThread> thread_;

    // Not held while a stream is (un)subscribed: a notification holds the stream's lock and then
    // takes this one.
    std::mutex threadMutex_;
    TriggerSubscriptions triggers_;
};

} // namespace arvolt
