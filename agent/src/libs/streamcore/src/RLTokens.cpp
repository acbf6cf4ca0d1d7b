/*
 * Recognises the tokens of the expression language for RLParser's tokenizer. The tokenizer calls
 * start with a character to ask whether a token begins there, then finish, which takes further
 * characters while peeking ahead. The text collects in _value and is converted only when a caller
 * asks for its value. Token objects are reused, so start and finish must set their state anew.
 */
#include <arvolt/streamcore/RLTokens.h>

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>

namespace arvolt {
namespace core {
namespace streamcore {

namespace {

// ASCII only: expressions must read the same whatever the process locale is.
bool isLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}
bool isHexDigit(int c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The peeked character as text; the end of the text shows as the byte 0xFF.
std::string charText(int c)
{
    return std::string(1, static_cast<char>(c));
}

} // namespace

void SubscriptionRuleToken::syntaxError(std::string const& expected, std::string const& got)
{
    throw Poco::SyntaxException("expected: " + expected + ", got: " + got);
}

OperatorToken::OperatorToken()
{
    operators = {{"(", OP_OPENPARENT}, {")", OP_CLOSEPARENT}, {"[", OP_OPENBRACKET}, {"]", OP_CLOSEBRACKET},
                 {":", OP_COLON},      {".", OP_PERIOD},      {"<", OP_LT},          {"<=", OP_LE},
                 {">", OP_GT},         {">=", OP_GE},         {"==", OP_EQ},         {"!", OP_NOT},
                 {"!=", OP_NE},        {"&&", OP_AND},        {"||", OP_OR},         {"^^", OP_XOR}};
}

// Token::start replaces _value with c, which clears the text of the previous token; the other
// start methods call it first for the same reason.
bool OperatorToken::start(char c, std::istream& in)
{
    Token::start(c, in);
    switch (c) {
    case '!':
    case '&':
    case '(':
    case ')':
    case '.':
    case ':':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// Takes the longer operator where there is one: < followed by = becomes <=. The characters &, |
// and ^ exist only doubled, so anything else after them is an error.
void OperatorToken::finish(std::istream& in)
{
    char first = _value[0];
    int next = in.peek();
    switch (first) {
    case '!':
    case '<':
    case '=':
    case '>':
        if (next == '=')
            _value += static_cast<char>(in.get());
        break;
    case '&':
    case '|':
    case '^':
        if (next != first)
            syntaxError(std::string(1, first), charText(next));
        _value += static_cast<char>(in.get());
        break;
    default:
        break;
    }
}

Poco::Token::Class OperatorToken::tokenClass() const
{
    return OPERATOR_TOKEN;
}

// Returns 0 for text that is not in the table, such as a single =, which finish lets through.
int OperatorToken::asInteger() const
{
    auto it = operators.find(_value);
    return it == operators.end() ? 0 : it->second;
}

bool IdentifierToken::start(char c, std::istream& in)
{
    Token::start(c, in);
    return isLetter(c) || c == '_';
}

void IdentifierToken::finish(std::istream& in)
{
    for (int c = in.peek(); isLetter(c) || isDigit(c) || c == '_'; c = in.peek())
        _value += static_cast<char>(in.get());
}

Poco::Token::Class IdentifierToken::tokenClass() const
{
    return IDENTIFIER_TOKEN;
}

bool StringLiteralToken::start(char c, std::istream& in)
{
    Token::start(c, in);
    return c == '"';
}

// Keeps the quotes and backslashes in _value; asString removes them. A backslash takes the next
// character with it, so an escaped quote does not end the literal. An unescaped line break or the
// end of the text is an error.
void StringLiteralToken::finish(std::istream& in)
{
    static const int eof = std::char_traits<char>::eof();
    for (;;) {
        int c = in.get();
        if (c == eof || c == '\r' || c == '\n')
            throw Poco::SyntaxException("Unterminated string literal");
        _value += static_cast<char>(c);
        if (c == '"')
            return;
        if (c == '\\') {
            int escaped = in.get();
            if (escaped == eof)
                throw Poco::SyntaxException("Unterminated string literal");
            _value += static_cast<char>(escaped);
        }
    }
}

Poco::Token::Class StringLiteralToken::tokenClass() const
{
    return STRING_LITERAL_TOKEN;
}

// Starts after the opening quote and drops each escaping backslash, keeping the character behind
// it: "a\"b" becomes a"b. No control characters are formed, so \n becomes the letter n.
std::string StringLiteralToken::asString() const
{
    std::string content;
    for (std::size_t i = 1; i < _value.size(); ++i) {
        char c = _value[i];
        if (c == '"')
            break;
        if (c == '\\' && i + 1 < _value.size())
            c = _value[++i];
        content += c;
    }
    return content;
}

bool NumberLiteralToken::start(char c, std::istream& in)
{
    Token::start(c, in);
    return c == '+' || c == '-' || isDigit(c) || (c == '.' && isDigit(in.peek()));
}

void NumberLiteralToken::takeDigits(std::istream& in)
{
    while (isDigit(in.peek()))
        _value += static_cast<char>(in.get());
}

void NumberLiteralToken::finish(std::istream& in)
{
    // The object is reused, so a float read earlier must not mark this number as a float.
    isFloat = false;
    if (_value[0] == '.') {
        isFloat = true;
        takeDigits(in);
    } else if (in.peek() == 'x') {
        // The hex branch returns before the exponent check, since e is also a hex digit: 0x1E is
        // the integer 30.
        _value += static_cast<char>(in.get());
        while (isHexDigit(in.peek()))
            _value += static_cast<char>(in.get());
        return;
    } else {
        takeDigits(in);
        if (in.peek() == '.') {
            // One peek cannot show the character after the period, so the period is taken first
            // and put back if a second one follows.
            in.get();
            if (in.peek() == '.') {
                // "1..": the first period belongs to what follows, so this stays an integer.
                in.putback('.');
                return;
            }
            _value += '.';
            isFloat = true;
            takeDigits(in);
        }
    }
    int next = in.peek();
    // An exponent makes the number a float even without a period, and it needs at least one digit:
    // 1e-3 passes, 1e- throws.
    if (next == 'e' || next == 'E') {
        isFloat = true;
        _value += static_cast<char>(in.get());
        next = in.peek();
        if (next == '+' || next == '-') {
            _value += static_cast<char>(in.get());
            next = in.peek();
        }
        if (!isDigit(next))
            syntaxError("digit", charText(next));
        takeDigits(in);
    }
}

Poco::Token::Class NumberLiteralToken::tokenClass() const
{
    return isFloat ? FLOAT_LITERAL_TOKEN : INTEGER_LITERAL_TOKEN;
}

// The four integer conversions below call this first, so a lone sign throws in each of them.
bool NumberLiteralToken::isHex() const
{
    // The platform's number parser reads a lone sign as 0, but a sign without digits is no number.
    if (_value == "+" || _value == "-")
        throw Poco::SyntaxException("Not a valid integer", _value);
    return _value.size() >= 2 && _value[0] == '0' && (_value[1] == 'x' || _value[1] == 'X');
}

// Hex text is read as unsigned and then cast, so 0xFFFFFFFFFFFFFFFF gives -1.
Poco::Int64 NumberLiteralToken::asInteger64() const
{
    return isHex() ? static_cast<Poco::Int64>(Poco::NumberParser::parseHex64(_value))
                   : Poco::NumberParser::parse64(_value, ',');
}

Poco::UInt64 NumberLiteralToken::asUnsignedInteger64() const
{
    return isHex() ? Poco::NumberParser::parseHex64(_value)
                   : Poco::NumberParser::parseUnsigned64(_value, ',');
}

// The parser reads index bounds through this 32-bit form and comparison literals through
// asInteger64. Here 0xFFFFFFFF already gives -1.
int NumberLiteralToken::asInteger() const
{
    return isHex() ? static_cast<int>(Poco::NumberParser::parseHex(_value))
                   : Poco::NumberParser::parse(_value, ',');
}

unsigned NumberLiteralToken::asUnsignedInteger() const
{
    return isHex() ? Poco::NumberParser::parseHex(_value) : Poco::NumberParser::parseUnsigned(_value, ',');
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
