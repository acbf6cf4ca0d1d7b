#pragma once

#include <arvolt/streamcore/ISubscriptionRule.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/AbstractDelegate.h>

#include <memory>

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
    // A copy holds clones of the rule and the delegate.
    StreamSubscription(StreamSubscription const& other);
    StreamSubscription& operator=(StreamSubscription const& other);
    StreamSubscription(StreamSubscription&& other) noexcept = default;
    StreamSubscription& operator=(StreamSubscription&& other) noexcept = default;
    ~StreamSubscription();

    // Calls the delegate only when the rule applies; whatever either throws reaches the caller.
    void NotifyIfRuleApplies(void* sender, SubscriptionArgs& args);

    // Equal delegates make equal subscriptions; the rules are not compared.
    bool operator==(StreamSubscription const& other) const;

    ISubscriptionRule* GetRule() const { return rule.get(); }

private:
    std::unique_ptr<ISubscriptionRule> rule;
    std::unique_ptr<Delegate> delegate;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
