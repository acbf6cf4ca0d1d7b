/*
 * Builds an expression tree from text by recursive descent with one token of lookahead. The rule
 * methods take a token already read, store their subtree in expr and return the first token they
 * did not use, which the caller then examines. Calls descend from parseExpr through parseOrExpr
 * and parseAndExpr to parseRelExpr, so && binds tightest, then ||, then ^^. Syntax errors are
 * thrown as Poco::SyntaxException; an operand that is merely absent is noted in operandMissing and
 * reported at the end by parse.
 */
#include <arvolt/streamcore/RLParser.h>

#include <arvolt/streamcore/RLTokens.h>

#include <Poco/Exception.h>

namespace arvolt {
namespace core {
namespace streamcore {

namespace {

// The class is checked first because asInteger of a number token returns the number itself, which
// could equal an operator code.
bool isOperator(Poco::Token const* token, int code)
{
    return token->is(Poco::Token::OPERATOR_TOKEN) && token->asInteger() == code;
}

// Trees are walked recursively (evaluation, destruction), so their size and nesting are bounded.
constexpr unsigned maxNodes = 1000;
// The two limits cover different shapes: ((((a)))) nests the parser's calls without adding nodes,
// while a chain of || without parentheses grows a left-deep tree that only the node count limits.
constexpr unsigned maxNesting = 100;

} // namespace

// The parser creates its nodes here so that the count covers the whole tree. A comparison such as
// a < 3 uses two, one for the operand and one for the comparison.
template <class Node, class... Args> std::shared_ptr<RLExpr> RLParser::make(Args&&... args)
{
    if (++nodes > maxNodes)
        throw Poco::SyntaxException("Expression too complex");
    return std::make_shared<Node>(std::forward<Args>(args)...);
}

std::shared_ptr<RLExpr> RLParser::makeComparison(int code, std::shared_ptr<RLExpr> operand,
                                                 Poco::Dynamic::Var const& literal)
{
    // The caller checks isRelOp first, so the default branch is reached only by OP_NE.
    switch (code) {
    case OperatorToken::OP_LT:
        return make<RLLtExpr>(std::move(operand), literal);
    case OperatorToken::OP_LE:
        return make<RLLeExpr>(std::move(operand), literal);
    case OperatorToken::OP_GT:
        return make<RLGtExpr>(std::move(operand), literal);
    case OperatorToken::OP_GE:
        return make<RLGeExpr>(std::move(operand), literal);
    case OperatorToken::OP_EQ:
        return make<RLEqExpr>(std::move(operand), literal);
    default:
        return make<RLNeExpr>(std::move(operand), literal);
    }
}

// The tokenizer owns the tokens and offers a character to them in this order; the first to accept
// it reads the rest. Whitespace is matched like a token but skipped, so the parser never sees it.
RLParser::RLParser(std::string const& text)
    : text(text), input(text), tokenizer(new Poco::StreamTokenizer(input))
{
    tokenizer->addToken(new OperatorToken);
    tokenizer->addToken(new IdentifierToken);
    tokenizer->addToken(new StringLiteralToken);
    tokenizer->addToken(new NumberLiteralToken);
    tokenizer->addToken(new Poco::WhitespaceToken);
}

RLParser::~RLParser() = default;

// Reads the input to its end, so one parser gives one tree. Leftover text such as a second ')' is
// an error even if a full tree was built. operandMissing is needed beside the null test because a
// node above the gap makes root non-null: the text ! alone gives an RLNotExpr without operand.
std::shared_ptr<RLExpr> RLParser::parse()
{
    std::shared_ptr<RLExpr> root;
    Poco::Token const* token = parseExpr(tokenizer->next(), root);
    if (!token->is(Poco::Token::EOF_TOKEN))
        throw Poco::SyntaxException("Extra tokens after expression", token->asString());
    if (!root || operandMissing)
        throw Poco::SyntaxException("Expression rule invalid", text);
    return root;
}

// Repeated operators group to the left: a.x ^^ b.x ^^ c.x becomes (a.x ^^ b.x) ^^ c.x. The next
// two levels work the same way with tighter operators.
Poco::Token const* RLParser::parseExpr(Poco::Token const* token, std::shared_ptr<RLExpr>& expr)
{
    token = parseOrExpr(token, expr);
    while (isOperator(token, OperatorToken::OP_XOR)) {
        std::shared_ptr<RLExpr> right;
        token = parseOrExpr(tokenizer->next(), right);
        expr = make<RLXorExpr>(expr, right);
    }
    return token;
}

Poco::Token const* RLParser::parseOrExpr(Poco::Token const* token, std::shared_ptr<RLExpr>& expr)
{
    token = parseAndExpr(token, expr);
    while (isOperator(token, OperatorToken::OP_OR)) {
        std::shared_ptr<RLExpr> right;
        token = parseAndExpr(tokenizer->next(), right);
        expr = make<RLOrExpr>(expr, right);
    }
    return token;
}

Poco::Token const* RLParser::parseAndExpr(Poco::Token const* token, std::shared_ptr<RLExpr>& expr)
{
    token = parseRelExpr(token, expr);
    while (isOperator(token, OperatorToken::OP_AND)) {
        std::shared_ptr<RLExpr> right;
        token = parseRelExpr(tokenizer->next(), right);
        expr = make<RLAndExpr>(expr, right);
    }
    return token;
}

// Handles an optional !, then a group or a name. The ! covers a following comparison too, so !a ==
// 1 means !(a == 1). A group cannot be compared: a comparison operator after its ')' is left for
// the callers, none of which accept it.
Poco::Token const* RLParser::parseRelExpr(Poco::Token const* token, std::shared_ptr<RLExpr>& expr)
{
    std::shared_ptr<RLExpr> node;
    bool negated = false;
    if (isOperator(token, OperatorToken::OP_NOT)) {
        negated = true;
        token = tokenizer->next();
    }
    if (isOperator(token, OperatorToken::OP_OPENPARENT)) {
        if (++nesting > maxNesting)
            throw Poco::SyntaxException("Expression too complex");
        token = parseExpr(tokenizer->next(), node);
        if (!isOperator(token, OperatorToken::OP_CLOSEPARENT))
            throw Poco::SyntaxException("Expected: ')'");
        --nesting;
        token = tokenizer->next();
    } else if (token->is(Poco::Token::IDENTIFIER_TOKEN)) {
        // The tokenizer reuses its token objects, so the name is copied before reading on.
        std::string name = token->tokenString();
        token = tokenizer->next();
        if (token->is(Poco::Token::OPERATOR_TOKEN) && !isRelOp(token)) {
            switch (token->asInteger()) {
            case OperatorToken::OP_OPENPARENT:
                token = parseFunc(token, name, node);
                break;
            case OperatorToken::OP_OPENBRACKET:
                token = parseIndex(token, name, node);
                break;
            case OperatorToken::OP_PERIOD:
                token = parseProp(token, name, node);
                break;
            case OperatorToken::OP_CLOSEPARENT:
                break;
            default:
                throw Poco::SyntaxException("Expected: '(', '[' or '.'");
            }
        }
        if (isRelOp(token)) {
            // A name without a suffix stands for all its elements in a comparison, from 0 to the
            // last.
            if (!node)
                node = make<RLIndexExpr>(name, 0, -1);
            // The code is read before next, since a following operator would overwrite the same
            // token object.
            int code = token->asInteger();
            Poco::Dynamic::Var literal = token2value(tokenizer->next());
            node = makeComparison(code, node, literal);
            token = tokenizer->next();
        } else if (!node) {
            node = make<RLExistsExpr>(name);
        }
    }
    if (!node)
        operandMissing = true;
    expr = negated ? make<RLNotExpr>(node) : node;
    return token;
}

Poco::Token const* RLParser::parseFunc(Poco::Token const*, std::string const& name,
                                       std::shared_ptr<RLExpr>& expr)
{
    Poco::Token const* token = tokenizer->next();
    if (!isOperator(token, OperatorToken::OP_CLOSEPARENT))
        throw Poco::SyntaxException("Expected: ')'");
    expr = make<RLFuncExpr>(name);
    return tokenizer->next();
}

Poco::Token const* RLParser::parseProp(Poco::Token const*, std::string const& name,
                                       std::shared_ptr<RLExpr>& expr)
{
    Poco::Token const* token = tokenizer->next();
    if (!token->is(Poco::Token::IDENTIFIER_TOKEN))
        throw Poco::SyntaxException("Expected: identifier");
    expr = make<RLPropExpr>(name, token->tokenString());
    return tokenizer->next();
}

// Bounds in brackets are inclusive: [2] gives 2 and 2, [2:] gives 2 and -1, [:4] gives 0 and 4,
// and [:] gives 0 and -1, where -1 stands for the last element.
Poco::Token const* RLParser::parseIndex(Poco::Token const*, std::string const& name,
                                        std::shared_ptr<RLExpr>& expr)
{
    Poco::Token const* token = tokenizer->next();
    Poco::Int32 first = 0;
    if (token->is(Poco::Token::INTEGER_LITERAL_TOKEN)) {
        first = token->asInteger();
        token = tokenizer->next();
    } else if (!isOperator(token, OperatorToken::OP_COLON)) {
        throw Poco::SyntaxException("Expected: integer or ':'");
    }
    Poco::Int32 last = first;
    if (isOperator(token, OperatorToken::OP_COLON)) {
        token = tokenizer->next();
        last = -1;
        if (token->is(Poco::Token::INTEGER_LITERAL_TOKEN)) {
            last = token->asInteger();
            token = tokenizer->next();
        }
    }
    if (!isOperator(token, OperatorToken::OP_CLOSEBRACKET))
        throw Poco::SyntaxException("Expected: ']'");
    expr = make<RLIndexExpr>(name, first, last);
    return tokenizer->next();
}

// Only true and false are allowed as bare words; other text must be quoted. Integers are read with
// 64 bits so that they can be compared with Int64 elements.
Poco::Dynamic::Var RLParser::token2value(Poco::Token const* token)
{
    switch (token->tokenClass()) {
    case Poco::Token::STRING_LITERAL_TOKEN:
        return token->asString();
    case Poco::Token::INTEGER_LITERAL_TOKEN:
        return token->asInteger64();
    case Poco::Token::FLOAT_LITERAL_TOKEN:
        return token->asFloat();
    case Poco::Token::IDENTIFIER_TOKEN:
        if (token->tokenString() == "true")
            return true;
        if (token->tokenString() == "false")
            return false;
        throw Poco::SyntaxException("Misplaced identifier", token->tokenString());
    default:
        throw Poco::SyntaxException("Misplaced token", token->tokenString());
    }
}

bool RLParser::isRelOp(Poco::Token const* token)
{
    if (!token->is(Poco::Token::OPERATOR_TOKEN))
        return false;
    switch (token->asInteger()) {
    case OperatorToken::OP_LT:
    case OperatorToken::OP_LE:
    case OperatorToken::OP_GT:
    case OperatorToken::OP_GE:
    case OperatorToken::OP_EQ:
    case OperatorToken::OP_NE:
        return true;
    default:
        return false;
    }
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
