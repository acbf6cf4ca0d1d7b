#pragma once

#include <Poco/Dynamic/Var.h>

#include <memory>
#include <ostream>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// A node of a parsed subscription expression. Trees are built once by RLParser and never changed.
class RLExpr
{
public:
    // Debugging print of the subtree, one node per line, children indented by one more blank.
    virtual void dump(std::ostream& out, int indent) = 0;
    virtual ~RLExpr() = default;
};

using RLExprPtr = std::shared_ptr<RLExpr>;

// A bare identifier: the entry exists.
class RLExistsExpr : public RLExpr
{
public:
    explicit RLExistsExpr(std::string name);
    void dump(std::ostream& out, int indent) override;

protected:
    std::string name;
};

// name "(" ")"
class RLFuncExpr : public RLExpr
{
public:
    explicit RLFuncExpr(std::string name);
    void dump(std::ostream& out, int indent) override;

protected:
    std::string name;
};

// name "." property
class RLPropExpr : public RLExpr
{
public:
    RLPropExpr(std::string name, std::string property);
    void dump(std::ostream& out, int indent) override;

protected:
    std::string name;
    std::string property;
};

// name "[" first ":" last "]"; a negative last means up to the last element.
class RLIndexExpr : public RLExpr
{
public:
    RLIndexExpr(std::string name, Poco::Int32 first, Poco::Int32 last);
    void dump(std::ostream& out, int indent) override;

protected:
    std::string name;
    Poco::Int32 first;
    Poco::Int32 last;
};

class RLNotExpr : public RLExpr
{
public:
    explicit RLNotExpr(RLExprPtr operand);
    void dump(std::ostream& out, int indent) override;

protected:
    RLExprPtr operand;
};

// Common part of the two-operand logical nodes.
class RLBinaryExpr : public RLExpr
{
public:
    RLBinaryExpr(RLExprPtr left, RLExprPtr right);

protected:
    void dumpAs(char const* label, std::ostream& out, int indent);

    RLExprPtr left;
    RLExprPtr right;
};

class RLAndExpr : public RLBinaryExpr
{
public:
    using RLBinaryExpr::RLBinaryExpr;
    void dump(std::ostream& out, int indent) override;
};

class RLOrExpr : public RLBinaryExpr
{
public:
    using RLBinaryExpr::RLBinaryExpr;
    void dump(std::ostream& out, int indent) override;
};

class RLXorExpr : public RLBinaryExpr
{
public:
    using RLBinaryExpr::RLBinaryExpr;
    void dump(std::ostream& out, int indent) override;
};

// A comparison of the value of its operand with a literal.
class RLRelExpr : public RLExpr
{
public:
    RLRelExpr(RLExprPtr operand, Poco::Dynamic::Var const& value);
    void dump(std::ostream& out, int indent) override;

protected:
    virtual char const* operatorText() const = 0;

    RLExprPtr operand;
    Poco::Dynamic::Var value;
};

// Operation tags of the six comparisons.
struct LT { static constexpr char const* text = "<"; };
struct LE { static constexpr char const* text = "<="; };
struct GT { static constexpr char const* text = ">"; };
struct GE { static constexpr char const* text = ">="; };
struct EQ { static constexpr char const* text = "=="; };
struct NE { static constexpr char const* text = "!="; };

template <class Op>
class RLCompareExpr : public RLRelExpr
{
public:
    using RLRelExpr::RLRelExpr;

protected:
    char const* operatorText() const override { return Op::text; }
};

using RLLtExpr = RLCompareExpr<LT>;
using RLLeExpr = RLCompareExpr<LE>;
using RLGtExpr = RLCompareExpr<GT>;
using RLGeExpr = RLCompareExpr<GE>;
using RLEqExpr = RLCompareExpr<EQ>;
using RLNeExpr = RLCompareExpr<NE>;

} // namespace streamcore
} // namespace core
} // namespace arvolt
