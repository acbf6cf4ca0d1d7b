#pragma once

#include <arvolt/streamcore/ISubscriptionRule.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/AbstractDelegate.h>

namespace arvolt {
namespace core {
namespace streamcore {

// One subscriber of one stream: a rule and the delegate it lets through. Owns clones of both.
class StreamSubscription
{
public:
    using Delegate = Poco::AbstractDelegate<SubscriptionArgs>;

    // Takes ownership of rule (the rule factories make new rules for this) and clones the delegate.
    StreamSubscription(ISubscriptionRule* rule, Delegate const& delegate);
    StreamSubscription(ISubscriptionRule const& rule, Delegate const& delegate);
    StreamSubscription(StreamSubscription const& other);
    StreamSubscription(StreamSubscription&& other) noexcept;
    StreamSubscription& operator=(StreamSubscription other) noexcept;
    ~StreamSubscription();

    // Calls the delegate only when the rule applies; whatever either throws reaches the caller.
    void NotifyIfRuleApplies(void* sender, SubscriptionArgs& args);

    // Equal delegates make equal subscriptions; the rules are not compared.
    bool operator==(StreamSubscription const& other) const;

    ISubscriptionRule* GetRule() const { return rule; }

private:
    ISubscriptionRule* rule = nullptr;
    Delegate* delegate = nullptr;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
