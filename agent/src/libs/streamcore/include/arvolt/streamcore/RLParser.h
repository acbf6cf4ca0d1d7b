#pragma once

#include <arvolt/streamcore/RLExpr.h>

#include <Poco/Dynamic/Var.h>
#include <Poco/StreamTokenizer.h>
#include <Poco/Token.h>

#include <memory>
#include <sstream>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// Recursive-descent parser of one subscription expression text. Every error is a Poco::SyntaxException.
class RLParser
{
public:
    explicit RLParser(std::string const& text);
    ~RLParser();

    RLParser(RLParser const&) = delete;
    RLParser& operator=(RLParser const&) = delete;

    // Parses the whole text; the root is never empty. Call once per parser.
    std::shared_ptr<RLExpr> parse();

private:
    // Each grammar function receives its first token, builds its node into `expr` and returns the
    // first token after what it consumed.
    Poco::Token const* parseExpr(Poco::Token const* token, std::shared_ptr<RLExpr>& expr);
    Poco::Token const* parseOrExpr(Poco::Token const* token, std::shared_ptr<RLExpr>& expr);
    Poco::Token const* parseAndExpr(Poco::Token const* token, std::shared_ptr<RLExpr>& expr);
    Poco::Token const* parseRelExpr(Poco::Token const* token, std::shared_ptr<RLExpr>& expr);
    Poco::Token const* parseFunc(Poco::Token const* token, std::string const& name,
                                 std::shared_ptr<RLExpr>& expr);
    Poco::Token const* parseProp(Poco::Token const* token, std::string const& name,
                                 std::shared_ptr<RLExpr>& expr);
    Poco::Token const* parseIndex(Poco::Token const* token, std::string const& name,
                                  std::shared_ptr<RLExpr>& expr);

    template <class Node, class... Args> std::shared_ptr<RLExpr> make(Args&&... args);
    std::shared_ptr<RLExpr> makeComparison(int code, std::shared_ptr<RLExpr> operand,
                                           Poco::Dynamic::Var const& literal);

    Poco::Dynamic::Var token2value(Poco::Token const* token);
    bool isRelOp(Poco::Token const* token);

    std::string text;
    std::istringstream input;
    std::unique_ptr<Poco::StreamTokenizer> tokenizer;
    // Set when a relation found no operand (as in "!", "a == 1 &&" or "()").
    bool operandMissing = false;
    unsigned nodes = 0;
    unsigned nesting = 0;
};

} // namespace streamcore
} // namespace core
} // namespace arvolt
