/*
 * Builds trees of rules that decide whether a change in a stream applies. Leaves answer true or
 * compare the change type held in the arguments, and NotRule turns round the answer of its
 * operand. The free functions make the nodes, and Applies on the root asks the whole tree. Cloning
 * a NotRule clones its operand first, so the copying runs down to the leaves.
 */
#include <arvolt/streamcore/SubscriptionRules.h>

namespace arvolt {
namespace core {
namespace streamcore {

bool AlwaysRule::Applies(SubscriptionArgs&) const
{
    return true;
}

ISubscriptionRule* AlwaysRule::Clone() const
{
    return new AlwaysRule;
}

NotRule::NotRule(ISubscriptionRule* rule) : rule(rule) {}

bool NotRule::Applies(SubscriptionArgs& args) const
{
    return !rule->Applies(args);
}

ISubscriptionRule* NotRule::Clone() const
{
    // The operand is cloned, not passed on, so the copy and this node do not hold the same
    // pointer.
    return detail::adopt<NotRule>(rule->Clone());
}

StreamChangeTypeRule::StreamChangeTypeRule(StreamChangeType changeType) : changeType(changeType) {}

bool StreamChangeTypeRule::Applies(SubscriptionArgs& args) const
{
    return args.changeType == changeType;
}

ISubscriptionRule* StreamChangeTypeRule::Clone() const
{
    return new StreamChangeTypeRule(changeType);
}

ISubscriptionRule* Always()
{
    return new AlwaysRule;
}

ISubscriptionRule* Not(ISubscriptionRule* rule)
{
    return detail::adopt<NotRule>(rule);
}

ISubscriptionRule* And(ISubscriptionRule* left, ISubscriptionRule* right)
{
    return detail::adopt<AndRule>(left, right);
}

ISubscriptionRule* Or(ISubscriptionRule* left, ISubscriptionRule* right)
{
    return detail::adopt<OrRule>(left, right);
}

ISubscriptionRule* Xor(ISubscriptionRule* left, ISubscriptionRule* right)
{
    return detail::adopt<XorRule>(left, right);
}

ISubscriptionRule* HasStreamChangeType(StreamChangeType changeType)
{
    return new StreamChangeTypeRule(changeType);
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
