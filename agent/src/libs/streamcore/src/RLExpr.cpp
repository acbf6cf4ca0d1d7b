/*
 * Constructs expression nodes and prints them as an indented tree. A dump writes the node's own
 * line, then passes its children an indent one larger, so depth shows as leading spaces: (a) && !b
 * prints &&, then exists: a and ! one space in, then exists: b two spaces in.
 */
#include <arvolt/streamcore/RLExpr.h>

#include <arvolt/streamcore/StreamType.h>

#include <utility>

namespace arvolt {
namespace core {
namespace streamcore {

namespace {

// A negative indent counts as 0; cast to size_t unchecked it would ask for an enormous string.
std::ostream& line(std::ostream& out, int indent)
{
    return out << std::string(static_cast<std::size_t>(indent > 0 ? indent : 0), ' ');
}

// An absent child prints nothing, so a node with an empty operand can still be dumped.
void dumpChild(RLExprPtr const& child, std::ostream& out, int indent)
{
    if (child)
        child->dump(out, indent);
}

} // namespace

RLExistsExpr::RLExistsExpr(std::string name) : name(std::move(name)) {}

void RLExistsExpr::dump(std::ostream& out, int indent)
{
    line(out, indent) << "exists: " << name << std::endl;
}

RLFuncExpr::RLFuncExpr(std::string name) : name(std::move(name)) {}

void RLFuncExpr::dump(std::ostream& out, int indent)
{
    line(out, indent) << "func: " << name << std::endl;
}

RLPropExpr::RLPropExpr(std::string name, std::string property)
    : name(std::move(name)), property(std::move(property))
{
}

void RLPropExpr::dump(std::ostream& out, int indent)
{
    line(out, indent) << "prop: " << name << "." << property << std::endl;
}

// The hint starts as the invalid id so that the first locate looks the name up. The bounds are
// kept as written, since the entry's size is known only with a sample.
RLIndexExpr::RLIndexExpr(std::string name, Poco::Int32 first, Poco::Int32 last)
    : name(std::move(name)), first(first), last(last), entryHint(StreamType::invalidEntryId)
{
}

void RLIndexExpr::dump(std::ostream& out, int indent)
{
    line(out, indent) << "index: " << name << "[" << first << ":" << last << "]" << std::endl;
}

RLNotExpr::RLNotExpr(RLExprPtr operand) : operand(std::move(operand)) {}

void RLNotExpr::dump(std::ostream& out, int indent)
{
    line(out, indent) << "!" << std::endl;
    dumpChild(operand, out, indent + 1);
}

RLBinaryExpr::RLBinaryExpr(RLExprPtr left, RLExprPtr right) : left(std::move(left)), right(std::move(right))
{
}

void RLBinaryExpr::dumpAs(char const* label, std::ostream& out, int indent)
{
    line(out, indent) << label << std::endl;
    dumpChild(left, out, indent + 1);
    dumpChild(right, out, indent + 1);
}

void RLAndExpr::dump(std::ostream& out, int indent)
{
    dumpAs("&&", out, indent);
}

void RLOrExpr::dump(std::ostream& out, int indent)
{
    dumpAs("||", out, indent);
}

void RLXorExpr::dump(std::ostream& out, int indent)
{
    dumpAs("^^", out, indent);
}

RLRelExpr::RLRelExpr(RLExprPtr operand, Poco::Dynamic::Var const& value)
    : operand(std::move(operand)), value(value)
{
}

void RLRelExpr::dump(std::ostream& out, int indent)
{
    line(out, indent) << operatorText() << std::endl;
    dumpChild(operand, out, indent + 1);
    line(out, indent + 1) << value.convert<std::string>() << std::endl;
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
