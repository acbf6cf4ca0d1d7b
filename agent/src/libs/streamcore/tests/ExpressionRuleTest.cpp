/*
 * Runs the expression language of subscription rules from text to answer. Most cases are rows with
 * a text, a function that fills the sample, a change type and the expected outcome, and evaluate
 * turns each row into a parsed rule applied to a fresh sample. The outcome may be an exception as
 * well as true or false, because a logical position that gets no usable value throws, while a
 * comparison turns a failed conversion into false. The fixture at the end covers what a row cannot
 * express: empty and invalid texts, and clones.
 */
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using arvolt::BaseType;
using namespace arvolt::core::streamcore;

namespace {

// Exceptions are outcomes of their own, so a case that expects false does not pass when the rule
// throws.
enum class Outcome {
    True,
    False,
    OutOfRange,    // std::out_of_range "Index out of range."
    InvalidAccess, // Poco::InvalidAccessException: an empty value in a logical position
    BadCast,       // Poco::BadCastException: a list in a logical position
};

std::ostream& operator<<(std::ostream& out, Outcome o)
{
    // Indexed by the enumerator's value, so the names must stay in the order of Outcome.
    static char const* const names[] = {"true", "false", "out of range", "invalid access", "bad cast"};
    return out << names[static_cast<int>(o)];
}

// The entries every case can fill; all start empty or zero.
StreamType& testType()
{
    // Made once, on first use, and alive until the program ends, so the address given to each
    // sample stays valid.
    static StreamType type = [] {
        StreamType t;
        // "temp" must stay first, because temp() fills it as entry 0. It starts with no elements,
        // whereas "flag", "x" and the other numbers start with one element that is zero.
        t.Add("temp", BaseType::Int32, 0)
            .Add("flag", BaseType::Bool, 1)
            .Add("u", BaseType::UInt8, 1)
            .Add("x", BaseType::Int32, 1)
            .Add("s", BaseType::String, 0)
            .Add("d", BaseType::Double, 1)
            .Add("f", BaseType::Float, 1)
            .Add("big", BaseType::Int64, 1)
            .Add("ubig", BaseType::UInt64, 1);
        return t;
    }();
    return type;
}

using Fill = std::function<void(Sample&)>;

Fill temp(std::vector<int> values)
{
    // The values are captured by copy because the filling runs later, in evaluate, when the
    // argument is gone. Resize comes first so that each index exists when it is set. An empty list
    // leaves the entry without elements.
    return [values](Sample& s) {
        s.Resize(0, static_cast<unsigned>(values.size()));
        for (unsigned i = 0; i < values.size(); ++i)
            s.Set(0, i, values[i]);
    };
}
Fill str(std::string text)
{
    // A text is set without an element number, as the whole value of the entry.
    return [text](Sample& s) { s.Set(s.EntryId("s"), text); };
}
// T is the type handed to Set, which is why the cases cast their values. The row "u == 300" stores
// 44, which is what 300 leaves in eight bits (300 - 256), and expects false: the literal must not
// wrap round to match.
template <class T> Fill set(std::string entry, T value)
{
    return [entry, value](Sample& s) { s.Set(s.EntryId(entry), 0, value); };
}
Fill both(Fill a, Fill b)
{
    // Runs a before b, so b would win if both set the same element.
    return [a, b](Sample& s) {
        a(s);
        b(s);
    };
}
Fill none()
{
    return [](Sample&) {};
}

struct EvalCase
{
    std::string text;
    Fill fill;
    Outcome expected;
    // Last and with a default, so that rows which do not depend on the change type can leave it
    // out.
    StreamChangeType change = NewSample;
};

// GoogleTest finds this by argument-dependent lookup and shows the expression in its output in
// place of the raw bytes of the case.
void PrintTo(EvalCase const& c, std::ostream* out)
{
    *out << c.text;
}

Outcome evaluate(EvalCase const& c)
{
    Sample sample(&testType());
    c.fill(sample);
    arvolt::CallerId caller;
    SubscriptionArgs args{c.change, sample, caller};
    // Parsing stands outside the try block: a text that does not parse is an error in the case,
    // not one of the outcomes, and its exception must fail the test.
    std::unique_ptr<ISubscriptionRule> rule(Expression(c.text));
    try {
        return rule->Applies(args) ? Outcome::True : Outcome::False;
    } catch (std::out_of_range const& e) {
        // The message is compared too, so that an out_of_range thrown elsewhere, say by a
        // container, does not pass for the expected one.
        EXPECT_STREQ(e.what(), "Index out of range.");
        return Outcome::OutOfRange;
    } catch (Poco::InvalidAccessException const& e) {
        EXPECT_EQ(e.message(), "Can not convert empty value.");
        return Outcome::InvalidAccess;
    } catch (Poco::BadCastException const&) {
        return Outcome::BadCast;
    }
}

class Evaluates : public testing::TestWithParam<EvalCase>
{
};

TEST_P(Evaluates, To)
{
    EXPECT_EQ(evaluate(GetParam()), GetParam().expected) << GetParam().text;
}

using O = Outcome;

// A bare name asks whether the entry exists, not what it holds, so "temp" is true with no
// elements. With a missing entry both "==" and "!=" are false: "!=" is not the opposite of "=="
// when there is nothing to compare.
INSTANTIATE_TEST_SUITE_P(
    Existence, Evaluates,
    testing::Values(EvalCase{"missing", none(), O::False}, EvalCase{"!missing", none(), O::True},
                    EvalCase{"temp", none(), O::True}, EvalCase{"missing.exists", none(), O::False},
                    EvalCase{"temp.exists", none(), O::True},
                    EvalCase{"(missing) || (temp)", none(), O::True},
                    // "temp && flag" does not parse; parentheses make both existence tests.
                    EvalCase{"(temp) && (flag)", none(), O::True},
                    EvalCase{"(temp) && (missing)", none(), O::False},
                    EvalCase{"missing == 1", none(), O::False}, EvalCase{"missing != 1", none(), O::False}));

// A whole entry compares element by element, and every element must hold, "!=" included.
INSTANTIATE_TEST_SUITE_P(
    Arrays, Evaluates,
    testing::Values(
        EvalCase{"temp > 5", temp({6, 7, 8}), O::True}, EvalCase{"temp > 5", temp({6, 4}), O::False},
        EvalCase{"temp > 5", temp({}), O::False}, EvalCase{"temp != 7", temp({6, 7}), O::False},
        EvalCase{"temp != 7", temp({6, 8}), O::True}, EvalCase{"temp == 6", temp({6}), O::True},
        EvalCase{"temp[1] == 7", temp({6, 7}), O::True}, EvalCase{"temp[5] == 7", temp({6, 7}), O::False},
        // [-1] clamps its first number to 0 and its last to the end: the whole entry.
        EvalCase{"temp[-1] == 6", temp({6}), O::True}, EvalCase{"temp[-1] == 6", temp({6, 7}), O::False},
        EvalCase{"temp[0:1] > 5", temp({6, 7}), O::True},
        EvalCase{"temp[0:1] > 5", temp({6, 4, 9}), O::False},
        EvalCase{"temp[1:] >= 7", temp({1, 7, 9}), O::True},
        EvalCase{"temp[:1] < 5", temp({1, 2, 9}), O::True},
        EvalCase{"temp[1:0] == 6", temp({6, 6}), O::False},
        EvalCase{"temp[1:0] != 6", temp({6, 6}), O::False}));

// Front and back of an empty number entry throw std::out_of_range even inside a comparison, which
// turns only Poco exceptions into false. An empty text still has a front, the empty text itself.
// The size of a String is its length, 3 for "abc", and an unknown property makes the comparison
// false.
INSTANTIATE_TEST_SUITE_P(Properties, Evaluates,
                         testing::Values(EvalCase{"temp.size == 3", temp({6, 7, 8}), O::True},
                                         EvalCase{"temp.size == 0", temp({}), O::True},
                                         EvalCase{"temp.type == \"Int32\"", none(), O::True},
                                         EvalCase{"s.type == \"String\"", none(), O::True},
                                         EvalCase{"missing.type == \"Int32\"", none(), O::False},
                                         EvalCase{"temp.front == 6", temp({6, 7, 8}), O::True},
                                         EvalCase{"temp.back == 8", temp({6, 7, 8}), O::True},
                                         EvalCase{"temp.back == 8", temp({}), O::OutOfRange},
                                         EvalCase{"temp.front == 8", temp({}), O::OutOfRange},
                                         EvalCase{"s.front == \"\"", none(), O::True},
                                         EvalCase{"s.size == 3", str("abc"), O::True},
                                         EvalCase{"temp.other == 1", temp({1}), O::False}));

// In a logical position an indexed operand counts by its value, so temp[0] holding 0 is false,
// while the bare "flag" still asks for existence. A range is cut to the elements present: [0:1]
// over {6, 7} is a list and cannot become a bool, but over {6} it is one value and can. "^^" needs
// both sides, so it throws where "||" would stop. "!" covers the whole comparison: "!x == 3" with
// x = 2 means !(2 == 3), which is true.
INSTANTIATE_TEST_SUITE_P(
    Logic, Evaluates,
    testing::Values(EvalCase{"temp[0] && flag", temp({3}), O::True},
                    EvalCase{"temp[0] && flag", temp({0}), O::False},
                    EvalCase{"temp[0:1] && flag", temp({6, 7}), O::BadCast},
                    EvalCase{"temp[0:1] && flag", temp({6}), O::True},
                    EvalCase{"missing.type", none(), O::InvalidAccess},
                    EvalCase{"temp[3] || (flag)", temp({1}), O::InvalidAccess},
                    EvalCase{"!temp[4]", temp({1}), O::InvalidAccess},
                    // The right side of a decided "&&" or "||" is never evaluated.
                    EvalCase{"(missing) && missing.type", none(), O::False},
                    EvalCase{"(temp) || missing.type", none(), O::True},
                    EvalCase{"(temp) ^^ missing.type", none(), O::InvalidAccess},
                    EvalCase{"x == 2 ^^ x == 2", set("x", 2), O::False},
                    EvalCase{"x == 2 ^^ x == 3", set("x", 2), O::True},
                    EvalCase{"!(x == 2)", set("x", 2), O::False}, EvalCase{"!x == 3", set("x", 2), O::True},
                    EvalCase{"s", none(), O::True}, EvalCase{"x", none(), O::True},
                    EvalCase{"x == 2 && temp.size == 1", both(set("x", 2), temp({5})), O::True},
                    EvalCase{"x == 2 && temp.size == 1", both(set("x", 2), temp({})), O::False}));

// pushed() depends on the change type alone, true for NewSample and false for 3. A function with
// an unknown name parses and gives false.
INSTANTIATE_TEST_SUITE_P(Functions, Evaluates,
                         testing::Values(EvalCase{"pushed()", none(), O::True},
                                         EvalCase{"pushed()", none(), O::False, StreamChangeType(3)},
                                         EvalCase{"true()", none(), O::True},
                                         EvalCase{"false()", none(), O::False},
                                         EvalCase{"other()", none(), O::False},
                                         EvalCase{"pushed() == true", none(), O::True}));

// The literal is converted to the entry's type; failed conversions make the comparison false.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Evaluates,
    testing::Values(
        EvalCase{"u == -1", set("u", (unsigned char)0), O::False},
        EvalCase{"u != -1", set("u", (unsigned char)0), O::False},
        EvalCase{"u == 300", set("u", (unsigned char)44), O::False},
        EvalCase{"u == 255", set("u", (unsigned char)255), O::True},
        EvalCase{"x == \"2\"", set("x", 2), O::True}, EvalCase{"x == \"two\"", set("x", 2), O::False},
        EvalCase{"x != \"two\"", set("x", 2), O::False}, EvalCase{"x == 0x2", set("x", 2), O::True},
        EvalCase{"d < 2.5", set("d", 2.25), O::True}, EvalCase{"d == 2", set("d", 2.0), O::True},
        EvalCase{"f == 1.5", set("f", 1.5f), O::True}, EvalCase{"f > 1", set("f", 1.5f), O::True},
        EvalCase{"big == -5", set("big", -5LL), O::True}, EvalCase{"big < -4", set("big", -5LL), O::True},
        EvalCase{"ubig > 5", set("ubig", 18446744073709551615ULL), O::True},
        EvalCase{"ubig == -1", set("ubig", 18446744073709551615ULL), O::False},
        EvalCase{"flag == 1", set("flag", true), O::True},
        EvalCase{"flag == \"false\"", set("flag", false), O::True},
        EvalCase{"flag == \"FALSE\"", set("flag", false), O::True},
        EvalCase{"flag == true", set("flag", false), O::False},
        EvalCase{"flag < true", set("flag", false), O::True}, EvalCase{"s == 5", str("5"), O::True},
        EvalCase{"s == true", str("true"), O::True}));

// Mended: an integer entry against a float literal compares as doubles, not truncated.
INSTANTIATE_TEST_SUITE_P(
    FloatLiteralOnIntegers, Evaluates,
    testing::Values(EvalCase{"x < 2.7", set("x", 2), O::True}, EvalCase{"x <= 2.7", set("x", 2), O::True},
                    EvalCase{"x == 2.7", set("x", 2), O::False}, EvalCase{"x != 2.7", set("x", 2), O::True},
                    EvalCase{"x == 2.0", set("x", 2), O::True}, EvalCase{"x > 1.5", set("x", 2), O::True},
                    EvalCase{"x > -0.5", set("x", 0), O::True},
                    EvalCase{"u < 255.5", set("u", (unsigned char)255), O::True},
                    EvalCase{"temp > 5.5", temp({6, 7}), O::True},
                    EvalCase{"temp > 5.5", temp({6, 5}), O::False}));

// Mended: an empty String entry is a value (the empty text), not "no value".
INSTANTIATE_TEST_SUITE_P(
    Strings, Evaluates,
    testing::Values(EvalCase{"s == \"\"", none(), O::True}, EvalCase{"s != \"x\"", none(), O::True},
                    EvalCase{"s == \"x\"", none(), O::False}, EvalCase{"s[0] == \"\"", none(), O::True},
                    EvalCase{"s == \"abc\"", str("abc"), O::True},
                    EvalCase{"s == \"ab\"", str("abc"), O::False},
                    EvalCase{"s != \"ab\"", str("abc"), O::True},
                    EvalCase{"s < \"abd\"", str("abc"), O::True}, EvalCase{"s > \"ab\"", str("abc"), O::True},
                    EvalCase{"s >= \"abc\"", str("abc"), O::True},
                    EvalCase{"s < \"\xff\"", str("\x7f"), O::True}, // bytes compare unsigned
                    EvalCase{"s.front == \"abc\"", str("abc"), O::True},
                    // Each element of a String range reads the whole text.
                    EvalCase{"s[0:1] == \"abc\"", str("abc"), O::True},
                    EvalCase{"s[5] == \"abc\"", str("abc"), O::False}));

// For tests that handle the rule object themselves. GoogleTest makes a new fixture for each test,
// so a value set in the sample does not carry over.
class ExpressionRuleTest : public testing::Test
{
protected:
    // Builds the arguments anew for each call, so one rule can be asked about several change types
    // over the same sample.
    bool applies(ISubscriptionRule const& rule, StreamChangeType change = NewSample)
    {
        SubscriptionArgs args{change, sample, caller};
        return rule.Applies(args);
    }

    Sample sample{&testType()};
    arvolt::CallerId caller;
};

TEST_F(ExpressionRuleTest, AnEmptyTextLetsEveryChangeThroughButABlankOneIsInvalid)
{
    std::unique_ptr<ISubscriptionRule> rule(ExpressionAlwaysOnEmpty(""));
    EXPECT_TRUE(applies(*rule));
    // A change type other than NewSample must pass too, which tells this rule apart from
    // "pushed()".
    EXPECT_TRUE(applies(*rule, StreamChangeType(4)));
    try {
        ExpressionAlwaysOnEmpty(" ");
        ADD_FAILURE() << "no exception";
    } catch (Poco::SyntaxException const& e) {
        // The message ends with the rejected text, here a single blank, hence two blanks after the
        // colon.
        EXPECT_EQ(e.message(), "Expression rule invalid:  ");
    }
    // Two bare names joined by "&&" are a syntax error. Each would need parentheses.
    EXPECT_THROW(Expression("a && b"), Poco::SyntaxException);
    std::unique_ptr<ISubscriptionRule> compiled(ExpressionAlwaysOnEmpty("pushed()"));
    EXPECT_FALSE(applies(*compiled, StreamChangeType(4)));
}

TEST_F(ExpressionRuleTest, ACloneSharesTheTreeAndOutlivesItsOriginal)
{
    sample.Set(sample.EntryId("x"), 0, 2);
    std::unique_ptr<ISubscriptionRule> rule(Expression("x == 2 && pushed()"));
    std::unique_ptr<ISubscriptionRule> copy(rule->Clone());
    EXPECT_TRUE(applies(*rule));
    // Destroying the original before asking the copy would expose a clone that still depends on
    // it.
    rule.reset();
    EXPECT_TRUE(applies(*copy));
    // The sample still has x = 2, so only the pushed() half can make this false.
    EXPECT_FALSE(applies(*copy, StreamChangeType(1)));
}

TEST_F(ExpressionRuleTest, ComparisonsNeverLetAPocoExceptionOut)
{
    // The comparisons fail in different ways: no entry to take a type from, a range over no
    // elements, 100000 too big for UInt8, and "abc" not a number. The last one fails by order
    // alone, since the empty text comes before "1".
    for (std::string text : {"missing.type == 1", "temp[0:1] == 1", "u == 100000", "x == \"abc\"", "s > 1"})
        EXPECT_FALSE(applies(*std::unique_ptr<ISubscriptionRule>(Expression(text)))) << text;
}

} // namespace
