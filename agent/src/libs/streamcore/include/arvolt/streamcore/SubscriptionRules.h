#pragma once

#include <arvolt/streamcore/ISubscriptionRule.h>

#include <memory>

namespace arvolt {
namespace core {
namespace streamcore {

namespace detail {

// Builds a combined rule that takes ownership of its sub-rules; they are freed when building fails.
template <class Rule> ISubscriptionRule* adopt(ISubscriptionRule* rule)
{
    std::unique_ptr<ISubscriptionRule> owned(rule);
    auto* result = new Rule(owned.get());
    owned.release();
    return result;
}

template <class Rule> ISubscriptionRule* adopt(ISubscriptionRule* left, ISubscriptionRule* right)
{
    std::unique_ptr<ISubscriptionRule> l(left);
    std::unique_ptr<ISubscriptionRule> r(right);
    auto* result = new Rule(l.get(), r.get());
    l.release();
    r.release();
    return result;
}

} // namespace detail

class AlwaysRule : public ISubscriptionRule
{
public:
    bool Applies(SubscriptionArgs& args) const override;
    ISubscriptionRule* Clone() const override;
};

class NotRule : public ISubscriptionRule
{
public:
    // Takes ownership of rule.
    explicit NotRule(ISubscriptionRule* rule);
    bool Applies(SubscriptionArgs& args) const override;
    ISubscriptionRule* Clone() const override;

private:
    std::unique_ptr<ISubscriptionRule> rule;
};

// A two-sided logical rule; Op decides which sides are asked, and in which order.
template <class Op> class LogicalRule : public ISubscriptionRule
{
public:
    // Takes ownership of both.
    LogicalRule(ISubscriptionRule* left, ISubscriptionRule* right) : left(left), right(right) {}
    ~LogicalRule() override
    {
        left.reset();
        right.reset();
    }
    bool Applies(SubscriptionArgs& args) const override { return Op::apply(*left, *right, args); }
    ISubscriptionRule* Clone() const override
    {
        std::unique_ptr<ISubscriptionRule> leftCopy(left->Clone());
        return detail::adopt<LogicalRule>(leftCopy.release(), right->Clone());
    }

private:
    std::unique_ptr<ISubscriptionRule> left;
    std::unique_ptr<ISubscriptionRule> right;
};

// The right side is asked only when the left one does not decide.
struct AndOp
{
    static bool apply(ISubscriptionRule const& l, ISubscriptionRule const& r, SubscriptionArgs& a)
    {
        return l.Applies(a) && r.Applies(a);
    }
};
struct OrOp
{
    static bool apply(ISubscriptionRule const& l, ISubscriptionRule const& r, SubscriptionArgs& a)
    {
        return l.Applies(a) || r.Applies(a);
    }
};
// Both sides are always asked, left first.
struct XorOp
{
    static bool apply(ISubscriptionRule const& l, ISubscriptionRule const& r, SubscriptionArgs& a)
    {
        bool left = l.Applies(a);
        bool right = r.Applies(a);
        return left != right;
    }
};

using AndRule = LogicalRule<AndOp>;
using OrRule = LogicalRule<OrOp>;
using XorRule = LogicalRule<XorOp>;

class StreamChangeTypeRule : public ISubscriptionRule
{
public:
    explicit StreamChangeTypeRule(StreamChangeType changeType);
    bool Applies(SubscriptionArgs& args) const override;
    ISubscriptionRule* Clone() const override;

private:
    StreamChangeType changeType;
};

// Factories: each returns a new rule that the caller owns (normally handed to a StreamSubscription).
ISubscriptionRule* Always();
ISubscriptionRule* Not(ISubscriptionRule* rule);
ISubscriptionRule* And(ISubscriptionRule* left, ISubscriptionRule* right);
ISubscriptionRule* Or(ISubscriptionRule* left, ISubscriptionRule* right);
ISubscriptionRule* Xor(ISubscriptionRule* left, ISubscriptionRule* right);
ISubscriptionRule* HasStreamChangeType(StreamChangeType changeType);

} // namespace streamcore
} // namespace core
} // namespace arvolt
