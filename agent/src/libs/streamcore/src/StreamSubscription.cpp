#include <arvolt/streamcore/StreamSubscription.h>

#include <memory>
#include <utility>

namespace arvolt {
namespace core {
namespace streamcore {

StreamSubscription::StreamSubscription(ISubscriptionRule* rule, Delegate const& delegate)
{
    std::unique_ptr<ISubscriptionRule> owned(rule);
    this->delegate = delegate.clone();
    this->rule = owned.release();
}

StreamSubscription::StreamSubscription(ISubscriptionRule const& rule, Delegate const& delegate)
    : StreamSubscription(rule.Clone(), delegate)
{
}

StreamSubscription::StreamSubscription(StreamSubscription const& other)
{
    std::unique_ptr<ISubscriptionRule> ruleCopy(other.rule ? other.rule->Clone() : nullptr);
    delegate = other.delegate ? other.delegate->clone() : nullptr;
    rule = ruleCopy.release();
}

StreamSubscription::StreamSubscription(StreamSubscription&& other) noexcept
    : rule(std::exchange(other.rule, nullptr)), delegate(std::exchange(other.delegate, nullptr))
{
}

StreamSubscription& StreamSubscription::operator=(StreamSubscription other) noexcept
{
    std::swap(rule, other.rule);
    std::swap(delegate, other.delegate);
    return *this;
}

StreamSubscription::~StreamSubscription()
{
    delete delegate;
    delete rule;
}

void StreamSubscription::NotifyIfRuleApplies(void* sender, SubscriptionArgs& args)
{
    if (rule->Applies(args))
        delegate->notify(sender, args);
}

bool StreamSubscription::operator==(StreamSubscription const& other) const
{
    if (!delegate || !other.delegate)
        return delegate == other.delegate;
    return delegate->equals(*other.delegate);
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
