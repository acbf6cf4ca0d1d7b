#include <arvolt/streamcore/StreamSubscription.h>

#include <memory>
#include <utility>

namespace arvolt {
namespace core {
namespace streamcore {

StreamSubscription::StreamSubscription(ISubscriptionRule* rule, Delegate const& delegate)
    : rule(rule), delegate(delegate.clone())
{
}

StreamSubscription::StreamSubscription(ISubscriptionRule const& rule, Delegate const& delegate)
    : StreamSubscription(rule.Clone(), delegate)
{
}

StreamSubscription::StreamSubscription(StreamSubscription const& other)
    : rule(other.rule ? other.rule->Clone() : nullptr),
      delegate(other.delegate ? other.delegate->clone() : nullptr)
{
}

StreamSubscription& StreamSubscription::operator=(StreamSubscription const& other)
{
    if (this != &other) {
        *this = StreamSubscription(other);
    }
    return *this;
}

StreamSubscription::~StreamSubscription() = default;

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
