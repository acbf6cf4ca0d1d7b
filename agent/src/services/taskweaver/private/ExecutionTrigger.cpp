/*
 * Connects a workflow's subscriptions to their streams through one Callback each. subscribe fills
 * the callbacks in subscription order, and cleanup relies on that order to find the stream for
 * each index. setExecutionTrigger reaches only callbacks that exist, so it must follow subscribe.
 * The workflow is borrowed and has to outlive the trigger, whose destructor still reads it.
 */
#include "ExecutionTrigger.h"

#include "Workflow.h"

#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>

#include <stdexcept>

namespace arvolt {

ExecutionTrigger::ExecutionTrigger(core::streamcore::StreamRepository* streams, Workflow* workflow)
    : streams(streams), workflow(workflow)
{
}

ExecutionTrigger::~ExecutionTrigger()
{
    cleanup();
}

void ExecutionTrigger::subscribe()
{
    Subscriptions const& subscriptions = workflow->getSubscriptions();
    for (int i = 0; i < subscriptions.getNumSubscriptions(); ++i) {
        Subscription const& subscription = subscriptions.getSubscription(i);
        IStream* stream = streams->getPtr(subscription.getInstanceName());
        if (stream == nullptr) {
            // If the third of three streams is missing, two callbacks exist by now; both are
            // unsubscribed and dropped before the throw.
            cleanup();
            throw std::invalid_argument("Event trigger cannot be created. Reason: Stream '" +
                                        subscription.getInstanceName() + "' does not exist.");
        }
        auto callback = std::make_shared<Callback>(workflow, &subscription.getInstanceName());
        // Stored before subscribing, because the delegate holds only a bare pointer and this list
        // keeps the callback alive.
        callbacks.push_back(callback);
        stream->subscribe(core::streamcore::StreamSubscription(
            core::streamcore::ExpressionAlwaysOnEmpty(subscription.getExpression()),
            Poco::delegate(callback.get(), &Callback::onSample)));
    }
}

void ExecutionTrigger::setExecutionTrigger(Callback::EngineLink const& delegate)
{
    for (auto const& callback : callbacks) {
        callback->link(delegate);
    }
}

void ExecutionTrigger::removeExecutionTrigger()
{
    for (auto const& callback : callbacks) {
        callback->unlink();
    }
}

void ExecutionTrigger::cleanup()
{
    Subscriptions const& subscriptions = workflow->getSubscriptions();
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
        // Looked up again by name, since the stream may have left the repository; then there is
        // nothing to unsubscribe from.
        IStream* stream =
            streams->getPtr(subscriptions.getSubscription(static_cast<int>(i)).getInstanceName());
        if (stream != nullptr) {
            // Poco delegates compare by object and method, so this new one equals the one passed
            // in subscribe.
            stream->unsubscribe(core::streamcore::StreamSubscription(
                core::streamcore::Always(), Poco::delegate(callbacks[i].get(), &Callback::onSample)));
        }
    }
    // An empty list makes a repeated cleanup, such as the destructor's, do nothing.
    callbacks.clear();
}

} // namespace arvolt
