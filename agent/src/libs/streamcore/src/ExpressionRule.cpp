/*
 * Adapts a parsed rule expression to the subscription rule interface. The text is parsed once, on
 * construction, and each check then evaluates the resulting expression.
 */
#include <arvolt/streamcore/ExpressionRule.h>

#include <arvolt/streamcore/RLParser.h>
#include <arvolt/streamcore/SubscriptionRules.h>

namespace arvolt {
namespace core {
namespace streamcore {

ExpressionRule::ExpressionRule(std::string const& text) : expression(RLParser(text).parse()) {}

ExpressionRule::ExpressionRule(std::shared_ptr<RLExpr> expression) : expression(std::move(expression)) {}

bool ExpressionRule::Applies(SubscriptionArgs& args) const
{
    return expression->test(args);
}

// The copy is a new object that shares the parsed expression, so cloning parses nothing.
ISubscriptionRule* ExpressionRule::Clone() const
{
    return new ExpressionRule(expression);
}

ISubscriptionRule* Expression(std::string const& text)
{
    return new ExpressionRule(text);
}

// Empty text never reaches the parser here.
ISubscriptionRule* ExpressionAlwaysOnEmpty(std::string const& text)
{
    return text.empty() ? Always() : Expression(text);
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
