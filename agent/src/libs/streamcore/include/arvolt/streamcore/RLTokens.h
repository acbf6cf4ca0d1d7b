#pragma once

#include <Poco/Token.h>

#include <istream>
#include <map>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// Base of the token kinds of the subscription expression language.
class SubscriptionRuleToken : public Poco::Token
{
public:
    // Throws Poco::SyntaxException "expected: <expected>, got: <got>".
    [[noreturn]] void syntaxError(std::string const& expected, std::string const& got);
};

class OperatorToken : public SubscriptionRuleToken
{
public:
    enum Operator {
        OP_OPENPARENT = 1,
        OP_CLOSEPARENT,
        OP_OPENBRACKET,
        OP_CLOSEBRACKET,
        OP_COLON,
        OP_PERIOD,
        OP_LT,
        OP_LE,
        OP_GT,
        OP_GE,
        OP_EQ,
        OP_NOT,
        OP_NE,
        OP_AND,
        OP_OR,
        OP_XOR
    };

    OperatorToken();

    bool start(char c, std::istream& in) override;
    void finish(std::istream& in) override;
    Class tokenClass() const override;
    // The operator code, 0 for a text that is no operator (a lone "=").
    int asInteger() const override;

private:
    std::map<std::string, int> operators;
};

class IdentifierToken : public SubscriptionRuleToken
{
public:
    bool start(char c, std::istream& in) override;
    void finish(std::istream& in) override;
    Class tokenClass() const override;
};

class StringLiteralToken : public SubscriptionRuleToken
{
public:
    bool start(char c, std::istream& in) override;
    void finish(std::istream& in) override;
    Class tokenClass() const override;
    // The content between the quotes with every backslash escape resolved.
    std::string asString() const override;
};

class NumberLiteralToken : public SubscriptionRuleToken
{
public:
    bool start(char c, std::istream& in) override;
    void finish(std::istream& in) override;
    Class tokenClass() const override;
    Poco::Int64 asInteger64() const override;
    Poco::UInt64 asUnsignedInteger64() const override;
    int asInteger() const override;
    unsigned asUnsignedInteger() const override;

private:
    // Whether the text is hexadecimal; throws Poco::SyntaxException for a sign without digits.
    bool isHex() const;
    void takeDigits(std::istream& in);

    bool isFloat = false;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
