/*
 * Works off the pending requests of a SubscriptionsContainer against the client, leaving failures
 * in the container for a later pass and keeping the latest one in lastError_. unsubscribe should
 * run before subscribe, which skips topics whose unsubscription is still queued and would leave
 * them for another pass. init has to supply the client first, since both use it unchecked.
 * shutdown only raises a flag that is read between requests.
 */
#include "SubscriptionsExecutor.h"

#include "BrokerLink2ErrorCodes.h"
#include "MQTTClientImpl.h"

#include <utilh/getWhat.h>

#include <Poco/Exception.h>
#include <Poco/Format.h>

#include <algorithm>
#include <vector>

namespace arvolt {
namespace mqtt2 {

SubscriptionsExecutor::SubscriptionsExecutor(Poco::Logger& logger) : logger_(logger) {}

void SubscriptionsExecutor::init(std::shared_ptr<MQTTClientImpl>& client)
{
    client_ = client;
}

void SubscriptionsExecutor::shutdown()
{
    stop_ = 1;
}

// A later success does not reset the error, so it is meaningful only after a pass that returned
// -128.
SubscriptionsExecutor::Error SubscriptionsExecutor::getLastError() const
{
    return lastError_;
}

void SubscriptionsExecutor::failed(char const* operation, std::string const& topic, std::exception const& e)
{
    std::string const reason = utilh::getWhat(e);
    if (logger_.warning()) {
        logger_.warning(Poco::format("SubscriptionsExecutor '%s' failed for: (%s). Reason: %s",
                                     std::string(operation), topic, reason));
    }
    // Poco exceptions carry a code of their own; any other exception is reported as the general
    // Failure.
    auto const* poco = dynamic_cast<Poco::Exception const*>(&e);
    lastError_.code = poco != nullptr ? poco->code() : static_cast<int>(BrokerLink2ErrorCodes::Failure);
    lastError_.text = reason;
}

int SubscriptionsExecutor::unsubscribe(SubscriptionsContainer& container)
{
    // Held during the client calls, so a request that needs this mutex waits until the pass is
    // over.
    Poco::Mutex::ScopedLock lock(container.unsubscribeMutex);
    int result = 0;
    // Failures are gathered apart, because putting them straight back would make this loop try
    // them again without end. From a, b, c with a failing and a stop after b, the queue ends as a,
    // c.
    std::deque<std::string> left;
    while (!container.unsubscriptions.empty() && stop_ == 0) {
        std::string const topic = container.unsubscriptions.front();
        container.unsubscriptions.pop_front();
        try {
            client_->unsubscribe(topic);
        } catch (std::exception const& e) {
            failed("unsubscribe", topic, e);
            left.push_back(topic);
            result = -128;
        }
    }
    // The failed ones stay pending in their order, before any that a stop left untried.
    container.unsubscriptions.insert(container.unsubscriptions.begin(), left.begin(), left.end());
    return result;
}

int SubscriptionsExecutor::subscribe(SubscriptionsContainer& container)
{
    Poco::Mutex::ScopedLock lock(container.subscribeMutex);
    std::vector<std::string> waiting;
    {
        Poco::Mutex::ScopedLock unsubscribeLock(container.unsubscribeMutex);
        // Copied under a short lock, so new unsubscriptions can still be queued during the client
        // calls below.
        waiting.assign(container.unsubscriptions.begin(), container.unsubscriptions.end());
    }
    int result = 0;
    for (auto it = container.subscriptions.begin(); it != container.subscriptions.end() && stop_ == 0;) {
        // Subscribing now would be undone by the unsubscription still to come.
        if (std::find(waiting.begin(), waiting.end(), it->first) != waiting.end()) {
            ++it;
            continue;
        }
        try {
            client_->subscribe(it->first, it->second);
            // erase returns the next element; the loop header does not advance, so each branch has
            // to do it.
            it = container.subscriptions.erase(it);
        } catch (std::exception const& e) {
            failed("subscribe", it->first, e);
            result = -128;
            ++it;
        }
    }
    return result;
}

} // namespace mqtt2
} // namespace arvolt
