/*
 * Subscribes to the history stream of one service's status and lets a test wait until its "Active"
 * entry has an expected value. The inherited handler stores each pushed value in `active` under
 * the mutex and sets the semaphore on which forceWait sleeps. getServiceStatus bypasses that state
 * and reads the latest sample from the stream.
 */
#include <arvolt/mockyard/ServiceStatusSubscriber.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamExceptions.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>

namespace arvolt {
namespace testHelper {

namespace {

// Subscriptions compare by delegate, so the same call serves subscribing and unsubscribing.
core::streamcore::StreamSubscription subscriptionOf(ServiceStatusHandler* handler)
{
    return core::streamcore::StreamSubscription(
        core::streamcore::Always(), Poco::delegate(handler, &ServiceStatusHandler::onServiceStatusChanged));
}

} // namespace

HistoryStream* ServiceStatusSubscriber::getServiceStatusStream(core::streamcore::StreamRepository* streams,
                                                               std::string const& first,
                                                               std::string const& second)
{
    std::string const separator(1, streams->groupSeparator());
    std::string const path =
        getUUID(*streams).toString() + separator + first + separator + second + separator + "ServiceStatus";
    return &streams->get<HistoryStream>(path);
}

ServiceStatusSubscriber::ServiceStatusSubscriber(core::streamcore::StreamRepository* streams,
                                                 std::string const& first, std::string const& second)
    : _stream(getServiceStatusStream(streams, first, second))
{
    _stream->subscribe(subscriptionOf(this));
}

ServiceStatusSubscriber::~ServiceStatusSubscriber()
{
    // The delegate points at this object, so a push after its destruction would reach a dead
    // handler.
    _stream->unsubscribe(subscriptionOf(this));
}

bool ServiceStatusSubscriber::getServiceStatus()
{
    core::streamcore::Sample const latest = _stream->getLatest();
    return latest.GetBool(latest.EntryId("Active"), 0);
}

bool ServiceStatusSubscriber::wait(bool expected, int timeoutMs)
{
    try {
        // A matching latest sample returns true at once, even with a zero time-out; otherwise a
        // sample pushed later has to bring the value.
        if (getServiceStatus() == expected) {
            return true;
        }
    } catch (core::streamcore::SampleNotFoundException const&) {
        // No status reported yet: wait for the first one.
    }
    return forceWait(expected, timeoutMs);
}

bool ServiceStatusSubscriber::forceWait(bool expected, int timeoutMs)
{
    {
        // Signals still pending belong to samples from before this call; only a later one counts.
        Poco::Mutex::ScopedLock lock(mutex);
        // The handler sets the semaphore while it holds the mutex, so no signal can be added
        // during this loop.
        while (semaphore.tryWait(0)) {
        }
    }
    // The lock is released first, because the handler needs the mutex to report.
    return _observer.waitForSemaphore(
        mutex, semaphore, [this, expected] { return active == expected; }, timeoutMs);
}

} // namespace testHelper
} // namespace arvolt
