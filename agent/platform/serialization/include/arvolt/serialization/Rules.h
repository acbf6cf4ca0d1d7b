/*
 * Supplies the checks that a typed read or write runs on its outcome. Each rule's Check gets the
 * status together with the value, so a rule can judge whether the value was there, what it is, or
 * both. When Check returns false, the serializer puts the text from Description into the
 * RuleResult for the error handler. Rules are small copyable values made by the factory functions
 * and hold only their bounds or pattern.
 */
#pragma once

#include <arvolt/serialization/SerializationResult.h>

#include <Poco/NumberFormatter.h>

#include <memory>
#include <ostream>
#include <string>
#include <type_traits>

namespace Poco {
class RegularExpression;
}

namespace arvolt {
namespace core {
namespace serialization {

// A rule is any type with `template <class T> bool Check(SerializationResult const&, T const&) const`
// and `std::string Description() const`.

namespace detail {

template <class T> std::string describeBound(T const& bound)
{
    if constexpr (std::is_same_v<T, bool>) {
        // Tested first because bool is also a one-byte integral type and would otherwise be
        // printed as 1 or 0.
        return bound ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
        // Widened so that a character-typed bound reads as its number: 'A' gives 65 in ASCII.
        return Poco::NumberFormatter::format(static_cast<int>(bound));
    } else if constexpr (std::is_arithmetic_v<T>) {
        return Poco::NumberFormatter::format(bound);
    } else if constexpr (std::is_convertible_v<T, std::string>) {
        return std::string(bound);
    } else {
        return bound.toString();
    }
}

} // namespace detail

struct OptionalRule
{
    bool optional;

    template <class T> bool Check(SerializationResult const& result, T const&) const
    {
        // With optional set, every status passes, even Failed, so the handler is not called and a
        // read returns T{} after a conversion error.
        return result.status == SerializationResult::Success || optional;
    }

    std::string Description() const;
};

OptionalRule Optional();
OptionalRule Mandatory();

template <class B> struct GreaterThanRule
{
    B bound;

    template <class T> bool Check(SerializationResult const& result, T const& value) const
    {
        return result.status == SerializationResult::Success && value > bound;
    }

    std::string Description() const { return "Is greater than " + detail::describeBound(bound); }
};

template <class B> GreaterThanRule<B> GreaterThan(B bound)
{
    return GreaterThanRule<B>{bound};
}

template <class B> struct BetweenRule
{
    B low;
    B high;

    template <class T> bool Check(SerializationResult const& result, T const& value) const
    {
        // Both ends are included: Between(1, 10) accepts 1 and 10 and breaks on 0 and 11. Only
        // operator< is needed.
        return result.status == SerializationResult::Success && !(value < low) && !(high < value);
    }

    std::string Description() const
    {
        return "Is between " + detail::describeBound(low) + " and " + detail::describeBound(high);
    }
};

template <class B> BetweenRule<B> Between(B low, B high)
{
    return BetweenRule<B>{low, high};
}

// The whole text must match the pattern.
class StringMatchRule
{
public:
    explicit StringMatchRule(std::string pattern);

    template <class T> bool Check(SerializationResult const& result, T const& value) const
    {
        if constexpr (std::is_convertible_v<T const&, std::string>) {
            return result.status == SerializationResult::Success && matches(value);
        } else {
            // A value that cannot become a string breaks the rule whatever its status.
            return false;
        }
    }

    void GetDescription(std::ostream& out) const;
    std::string Description() const;

private:
    bool matches(std::string const& text) const;

    std::string pattern_;
    // Copies of the rule share one expression; a shared_ptr also allows the type to stay
    // incomplete here.
    std::shared_ptr<Poco::RegularExpression const> expression_;
};

StringMatchRule Matches(std::string const& pattern);

struct ExistRule
{
    template <class T> bool Check(SerializationResult const& result, T const&) const
    {
        // A value that was found but did not convert still passes; only a missing node breaks this
        // rule.
        return result.status != SerializationResult::NotFound;
    }

    std::string Description() const;
};

ExistRule Exist();

} // namespace serialization
} // namespace core
} // namespace arvolt
