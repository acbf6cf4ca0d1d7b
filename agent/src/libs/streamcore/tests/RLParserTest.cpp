/*
 * Checks the rule expression parser from text to tree, and the tokens below it. Trees are compared
 * through their text dump, and malformed texts through the exact message of the
 * Poco::SyntaxException they raise. The parser tests are table-driven: every row becomes a test of
 * its own with a fresh parser. The token tests drive the same token classes once through a
 * Poco::StreamTokenizer and once by hand with start() and finish(). The last test holds the limits
 * on nesting and chain length that keep recursion over the tree bounded.
 */
#include <arvolt/streamcore/RLParser.h>
#include <arvolt/streamcore/RLTokens.h>

#include <Poco/Exception.h>
#include <Poco/StreamTokenizer.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace arvolt::core::streamcore;

namespace {

// A dump has one node per line, indented by one space per level, so a whole tree compares as one
// string. For "a==1" it is "==", then " index: a[0:-1]", then " 1".
std::string dumpOf(std::string const& text)
{
    RLParser parser(text);
    std::ostringstream out;
    parser.parse()->dump(out, 0);
    return out.str();
}

// The expected tree includes the newline after its last node; leaving it out makes the comparison
// fail.
struct ParseCase
{
    std::string text;
    std::string tree;
};

class ParsesTo : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParsesTo, Tree)
{
    // Parameterized tests are only numbered by default, so the input is added to the failure
    // output to identify the row.
    EXPECT_EQ(dumpOf(GetParam().text), GetParam().tree) << GetParam().text;
}

// A bare name dumps as "exists", but in a comparison it becomes the range [0:-1]. An open end is
// -1 and an open start 0, while a[1] repeats its index as [1:1]. "!" covers the whole comparison
// after it, && binds tighter than ||, and equal operators group to the left: (a) || (b) || (c)
// puts the first pair one level deeper. Inside strings a backslash is dropped and the next
// character kept, so \n yields "n" and not a line break.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ParsesTo,
    testing::Values(ParseCase{"flag", "exists: flag\n"}, ParseCase{"a==1", "==\n index: a[0:-1]\n 1\n"},
                    ParseCase{"  a  ==\t1 ", "==\n index: a[0:-1]\n 1\n"},
                    ParseCase{"a == -5", "==\n index: a[0:-1]\n -5\n"},
                    ParseCase{"a == 0x1F", "==\n index: a[0:-1]\n 31\n"},
                    ParseCase{"a < 2.5", "<\n index: a[0:-1]\n 2.5\n"},
                    ParseCase{"a <= 1e3", "<=\n index: a[0:-1]\n 1000\n"},
                    ParseCase{"a > +.5", ">\n index: a[0:-1]\n 0.5\n"},
                    ParseCase{"a >= 1.5E-1", ">=\n index: a[0:-1]\n 0.15\n"},
                    ParseCase{"a != true", "!=\n index: a[0:-1]\n true\n"},
                    ParseCase{"a == false", "==\n index: a[0:-1]\n false\n"},
                    ParseCase{"s == \"x\\\"y\"", "==\n index: s[0:-1]\n x\"y\n"},
                    ParseCase{"s == \"a\\nb\"", "==\n index: s[0:-1]\n anb\n"},
                    ParseCase{"s == \"\"", "==\n index: s[0:-1]\n \n"},
                    ParseCase{"pushed()", "func: pushed\n"},
                    ParseCase{"pushed() == true", "==\n func: pushed\n true\n"},
                    ParseCase{"a.size > 3", ">\n prop: a.size\n 3\n"},
                    ParseCase{"a.type == \"Int32\"", "==\n prop: a.type\n Int32\n"},
                    ParseCase{"a.exists", "prop: a.exists\n"}, ParseCase{"a[1]", "index: a[1:1]\n"},
                    ParseCase{"a[0:2] >= 1", ">=\n index: a[0:2]\n 1\n"},
                    ParseCase{"a[1:]", "index: a[1:-1]\n"}, ParseCase{"a[:3]", "index: a[0:3]\n"},
                    ParseCase{"a[:]", "index: a[0:-1]\n"},
                    ParseCase{"a[-1] == 6", "==\n index: a[-1:-1]\n 6\n"},
                    ParseCase{"!a == 1", "!\n ==\n  index: a[0:-1]\n  1\n"},
                    ParseCase{"!(!a)", "!\n !\n  exists: a\n"}, ParseCase{"!a", "!\n exists: a\n"},
                    ParseCase{"x == 1 && a", "&&\n ==\n  index: x[0:-1]\n  1\n exists: a\n"},
                    ParseCase{"(a) && (b)", "&&\n exists: a\n exists: b\n"},
                    ParseCase{"(a) || (b) || (c)", "||\n ||\n  exists: a\n  exists: b\n exists: c\n"},
                    ParseCase{"a.size > 1 && b[0] < 2 && c", "&&\n &&\n  >\n   prop: a.size\n   1\n  <\n"
                                                             "   index: b[0:0]\n   2\n exists: c\n"},
                    ParseCase{"(a) || b == 1 && c == 2 ^^ d == 3",
                              "^^\n ||\n  exists: a\n  &&\n   ==\n    index: b[0:-1]\n    1\n   ==\n"
                              "    index: c[0:-1]\n    2\n ==\n  index: d[0:-1]\n  3\n"},
                    ParseCase{"(x == 1 ^^ y == 2) && z", "&&\n ^^\n  ==\n   index: x[0:-1]\n   1\n  ==\n"
                                                         "   index: y[0:-1]\n   2\n exists: z\n"}));

// The message is compared as a whole, so rewording an error in the parser means changing these
// rows too.
struct ErrorCase
{
    std::string text;
    std::string message;
};

class FailsWith : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(FailsWith, SyntaxErrorText)
{
    // Built outside the try block, so only a SyntaxException from parse() counts; one from the
    // constructor would escape and fail the test.
    RLParser parser(GetParam().text);
    try {
        parser.parse();
        // Reached only if parse() returns. An exception of another type passes the handler below
        // and also fails the test.
        FAIL() << "parsed: " << GetParam().text;
    } catch (Poco::SyntaxException const& e) {
        EXPECT_EQ(e.message(), GetParam().message) << GetParam().text;
    }
}

// A missing operand quotes the entire text, while "Extra tokens" names just the first token left
// over. The end of the input shows up as the character \xFF. A bare name is accepted only where
// nothing but the end or ')' follows: "a && b" fails although "(a) && (b)" parses. Fractions need
// a digit or a sign in front, so ".5" is misplaced while "+.5" is a number. Numbers that are too
// large are reported as invalid integers: 99999999999 as an index is past 32 bits, and the
// 20-digit literal is past 64.
INSTANTIATE_TEST_SUITE_P(
    Malformed, FailsWith,
    testing::Values(
        ErrorCase{"", "Expression rule invalid"}, ErrorCase{"   ", "Expression rule invalid:    "},
        ErrorCase{"!", "Expression rule invalid: !"},
        ErrorCase{"x == 1 &&", "Expression rule invalid: x == 1 &&"},
        ErrorCase{"&& a", "Expression rule invalid: && a"}, ErrorCase{"()", "Expression rule invalid: ()"},
        ErrorCase{"(a) || ", "Expression rule invalid: (a) || "},
        ErrorCase{"a == 1e", "expected: digit, got: \xFF"}, ErrorCase{"a == 1e+x", "expected: digit, got: x"},
        ErrorCase{"a & b", "expected: &, got:  "}, ErrorCase{"a ^ b", "expected: ^, got:  "},
        ErrorCase{"a |", "expected: |, got: \xFF"}, ErrorCase{"a = 1", "Expected: '(', '[' or '.'"},
        ErrorCase{"a && b", "Expected: '(', '[' or '.'"},
        ErrorCase{"a || b == 1", "Expected: '(', '[' or '.'"},
        ErrorCase{"a ! b", "Expected: '(', '[' or '.'"}, ErrorCase{"a]", "Expected: '(', '[' or '.'"},
        ErrorCase{"a == b", "Misplaced identifier: b"}, ErrorCase{"a ==", "Misplaced token"},
        ErrorCase{"a == (1)", "Misplaced token: ("}, ErrorCase{"a == .5", "Misplaced token: ."},
        ErrorCase{"a == #", "Misplaced token: #"},
        ErrorCase{"a == 1 == 2", "Extra tokens after expression: =="},
        ErrorCase{"!!a", "Extra tokens after expression: !"},
        ErrorCase{"a # 1", "Extra tokens after expression: #"},
        ErrorCase{"s == \"x\" \"y\"", "Extra tokens after expression: y"},
        ErrorCase{"(a) == 1", "Extra tokens after expression: =="}, ErrorCase{"a[1:2.5]", "Expected: ']'"},
        ErrorCase{"a[]", "Expected: integer or ':'"}, ErrorCase{"a[x]", "Expected: integer or ':'"},
        ErrorCase{"a[1", "Expected: ']'"}, ErrorCase{"a.1", "Expected: identifier"},
        ErrorCase{"a.", "Expected: identifier"}, ErrorCase{"f(x)", "Expected: ')'"},
        ErrorCase{"(a", "Expected: ')'"}, ErrorCase{"(a == 1 b", "Expected: ')'"},
        ErrorCase{"s == \"abc", "Unterminated string literal"},
        ErrorCase{"s == \"ab\ncd\"", "Unterminated string literal"},
        ErrorCase{"s == \"ab\\", "Unterminated string literal"},
        ErrorCase{"a == - 5", "Not a valid integer: -"}, ErrorCase{"a == +", "Not a valid integer: +"},
        ErrorCase{"a[-:]", "Not a valid integer: -"}, ErrorCase{"a == 1x5", "Not a valid integer: 1x5"},
        ErrorCase{"a == 99999999999999999999", "Not a valid integer: 99999999999999999999"},
        ErrorCase{"a[99999999999]", "Not a valid integer: 99999999999"}));

// Tokens as the parser reads them: kind and text, whitespace skipped.
std::vector<std::pair<Poco::Token::Class, std::string>> tokensOf(std::string const& text)
{
    // The tokenizer reads from this stream on demand and does not own it, so the stream must be
    // declared first and outlive it.
    std::istringstream in(text);
    Poco::StreamTokenizer tokenizer(in);
    // The tokenizer takes ownership of each token and asks them in the order they were added; the
    // first whose start() accepts the character wins.
    tokenizer.addToken(new OperatorToken);
    tokenizer.addToken(new IdentifierToken);
    tokenizer.addToken(new StringLiteralToken);
    tokenizer.addToken(new NumberLiteralToken);
    // addToken() marks whitespace tokens as ignored, which is why next() never hands one out.
    tokenizer.addToken(new Poco::WhitespaceToken);
    std::vector<std::pair<Poco::Token::Class, std::string>> tokens;
    // next() returns a pointer to a token object that is reused for later matches, so class and
    // text are copied before the following call. The end is a token of its own class, not a null
    // pointer.
    for (Poco::Token const* t = tokenizer.next(); !t->is(Poco::Token::EOF_TOKEN); t = tokenizer.next())
        tokens.emplace_back(t->tokenClass(), t->tokenString());
    return tokens;
}

TEST(RuleTokens, NumbersAndDotsSplitAsTheLanguageSays)
{
    using C = Poco::Token::Class;
    using Tokens = std::vector<std::pair<C, std::string>>;
    // Only a lower-case x introduces a hexadecimal number, so "0X1F" falls apart into the number 0
    // and a name.
    EXPECT_EQ(tokensOf("0X1F"), (Tokens{{C::INTEGER_LITERAL_TOKEN, "0"}, {C::IDENTIFIER_TOKEN, "X1F"}}));
    EXPECT_EQ(tokensOf(".5"), (Tokens{{C::OPERATOR_TOKEN, "."}, {C::INTEGER_LITERAL_TOKEN, "5"}}));
    // A dot followed by another dot does not belong to the number, although "2." on its own is a
    // float.
    EXPECT_EQ(tokensOf("1..2"), (Tokens{{C::INTEGER_LITERAL_TOKEN, "1"},
                                        {C::OPERATOR_TOKEN, "."},
                                        {C::OPERATOR_TOKEN, "."},
                                        {C::INTEGER_LITERAL_TOKEN, "2"}}));
    EXPECT_EQ(tokensOf("a.b_1"),
              (Tokens{{C::IDENTIFIER_TOKEN, "a"}, {C::OPERATOR_TOKEN, "."}, {C::IDENTIFIER_TOKEN, "b_1"}}));
    EXPECT_EQ(tokensOf("1.e5 2."),
              (Tokens{{C::FLOAT_LITERAL_TOKEN, "1.e5"}, {C::FLOAT_LITERAL_TOKEN, "2."}}));
    EXPECT_EQ(
        tokensOf("x<=1"),
        (Tokens{{C::IDENTIFIER_TOKEN, "x"}, {C::OPERATOR_TOKEN, "<="}, {C::INTEGER_LITERAL_TOKEN, "1"}}));
    EXPECT_EQ(tokensOf("\"a\\\"b\""), (Tokens{{C::STRING_LITERAL_TOKEN, "\"a\\\"b\""}}));
}

TEST(RuleTokens, OperatorCodesFollowTheTable)
{
    // The codes run from 1 to 16. A lone "=" is still read as a token but carries 0, which is no
    // operator's code. Two-character operators must be taken whole: stopping early on "<=" would
    // give 7 instead of 8.
    std::vector<std::pair<std::string, int>> table = {
        {"(", 1},   {")", 2},   {"[", 3},   {"]", 4},   {":", 5},   {".", 6},
        {"<", 7},   {"<=", 8},  {">", 9},   {">=", 10}, {"==", 11}, {"!", 12},
        {"!=", 13}, {"&&", 14}, {"||", 15}, {"^^", 16}, {"=", 0}};
    for (auto const& [text, code] : table) {
        std::istringstream in(text);
        OperatorToken token;
        // start() receives the first character already taken from the stream, and finish() reads
        // the rest, just as the tokenizer calls them. The text ends right after the operator, so
        // finish() also has to cope with the end of input.
        ASSERT_TRUE(token.start(in.get(), in)) << text;
        token.finish(in);
        EXPECT_EQ(token.tokenString(), text);
        EXPECT_EQ(token.asInteger(), code) << text;
    }
}

TEST(RuleTokens, IntegerLiteralsReadDecimalAndHex)
{
    struct Case
    {
        std::string text;
        Poco::Int64 value;
    };
    // Hexadecimal literals may use all 64 bits and are read as a signed value, so sixteen f digits
    // give -1. A sign belongs to the literal itself.
    for (auto const& c : std::vector<Case>{{"0x1F", 31}, {"-5", -5}, {"+7", 7}, {"0xffffffffffffffff", -1}}) {
        std::istringstream in(c.text);
        NumberLiteralToken token;
        ASSERT_TRUE(token.start(in.get(), in));
        token.finish(in);
        EXPECT_EQ(token.tokenClass(), Poco::Token::INTEGER_LITERAL_TOKEN) << c.text;
        EXPECT_EQ(token.asInteger64(), c.value) << c.text;
    }
}

} // namespace

namespace {

// nested(2) gives "((a))": one name inside the given number of bracket pairs.
std::string nested(int levels)
{
    return std::string(static_cast<std::size_t>(levels), '(') + "a" +
           std::string(static_cast<std::size_t>(levels), ')');
}

// chain(3) gives "a == 1 && a == 1 && a == 1". As && groups to the left, each further comparison
// makes the tree one level deeper, without any brackets in the text.
std::string chain(int comparisons)
{
    std::string text = "a == 1";
    for (int i = 1; i < comparisons; ++i)
        text += " && a == 1";
    return text;
}

// Trees are walked recursively, so a huge text must fail cleanly instead of exhausting the stack.
TEST(RLParserLimits, HugeExpressionsFailInsteadOfCrashing)
{
    // For brackets the limit is pinned exactly, as 100 levels pass and 101 fail. For chains it is
    // only bracketed between 300 and 400 comparisons.
    EXPECT_NO_THROW(RLParser(nested(100)).parse());
    EXPECT_NO_THROW(RLParser(chain(300)).parse());
    // The huge inputs, up to about three million characters, show that the limit acts during
    // parsing, before recursion can get deep.
    for (std::string const& text : {nested(101), nested(200000), chain(400), chain(300000)}) {
        try {
            RLParser(text).parse();
            ADD_FAILURE() << "parsed a text of " << text.size() << " characters";
        } catch (Poco::SyntaxException const& e) {
            EXPECT_EQ(e.message(), "Expression too complex");
        }
    }
}

} // namespace
