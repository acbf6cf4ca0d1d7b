#pragma once

#include <arvolt/streamcore/ISubscriptionRule.h>
#include <arvolt/streamcore/RLExpr.h>

#include <memory>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// A rule compiled once from a subscription expression; clones share the immutable tree.
class ExpressionRule : public ISubscriptionRule
{
public:
    // Throws Poco::SyntaxException when the text is not a valid expression.
    explicit ExpressionRule(std::string const& text);
    explicit ExpressionRule(std::shared_ptr<RLExpr> expression);

    // The expression's value as bool. Evaluation errors that the tree does not turn into false (an
    // empty or list value in a logical position, the front or back of an empty entry) propagate.
    bool Applies(SubscriptionArgs& args) const override;
    ISubscriptionRule* Clone() const override;

private:
    std::shared_ptr<RLExpr> const expression;
};

// A new compiled rule; throws Poco::SyntaxException for an invalid text.
ISubscriptionRule* Expression(std::string const& text);
// Always() for a text of length 0, otherwise Expression(text) (a blank text is invalid).
ISubscriptionRule* ExpressionAlwaysOnEmpty(std::string const& text);

} // namespace streamcore
} // namespace core
} // namespace arvolt
