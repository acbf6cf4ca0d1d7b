/*
 * Supplies the descriptions of the rules and the functions that build them, together with the text
 * match behind the pattern rule.
 */
#include <arvolt/serialization/Rules.h>

#include <Poco/RegularExpression.h>

namespace arvolt {
namespace core {
namespace serialization {

std::string OptionalRule::Description() const
{
    return optional ? "Is optional" : "Is mandatory";
}

OptionalRule Optional()
{
    return OptionalRule{true};
}

OptionalRule Mandatory()
{
    return OptionalRule{false};
}

// The expression is compiled from pattern_, as the parameter has been moved from by then, so
// pattern_ must be initialised first. Copies of the rule share one compiled expression, which
// cannot itself be copied.
StringMatchRule::StringMatchRule(std::string pattern)
    : pattern_(std::move(pattern)), expression_(std::make_shared<Poco::RegularExpression const>(pattern_))
{
}

bool StringMatchRule::matches(std::string const& text) const
{
    // Poco's match() is anchored and must cover the whole text, but refuses an empty subject.
    if (text.empty()) {
        Poco::RegularExpression::Match match;
        // An empty text passes if the pattern can match nothing at offset 0: "a*" does, "a+" does
        // not.
        return expression_->match(text, 0, match) >= 1 && match.offset == 0 && match.length == 0;
    }
    return expression_->match(text);
}

void StringMatchRule::GetDescription(std::ostream& out) const
{
    out << "Matches '" << pattern_ << "'";
}

std::string StringMatchRule::Description() const
{
    return "Matches '" + pattern_ + "'";
}

StringMatchRule Matches(std::string const& pattern)
{
    return StringMatchRule(pattern);
}

std::string ExistRule::Description() const
{
    return "Exists";
}

ExistRule Exist()
{
    return ExistRule{};
}

} // namespace serialization
} // namespace core
} // namespace arvolt
