#pragma once

#include <arvolt/streamcore/RLCompare.h>
#include <arvolt/streamcore/SubscriptionArgs.h>
#include <arvolt/streamcore/TypedValue.h>

#include <Poco/Dynamic/Var.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace arvolt {
namespace core {
namespace streamcore {

// A node of a parsed subscription expression. Trees are built once by RLParser and never changed, so
// any number of threads may evaluate one tree at once.
class RLExpr
{
public:
    virtual TypedValue evaluate(SubscriptionArgs const& args) const = 0;
    // evaluate() as a logical result (an empty value throws Poco::InvalidAccessException, a list
    // Poco::BadCastException); logical nodes answer without building values.
    virtual bool test(SubscriptionArgs const& args) const;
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
    TypedValue evaluate(SubscriptionArgs const& args) const override;
    void dump(std::ostream& out, int indent) override;

protected:
    std::string name;
};

// name "(" ")"
class RLFuncExpr : public RLExpr
{
public:
    explicit RLFuncExpr(std::string name);
    TypedValue evaluate(SubscriptionArgs const& args) const override;
    void dump(std::ostream& out, int indent) override;

protected:
    std::string name;
};

// name "." property
class RLPropExpr : public RLExpr
{
public:
    RLPropExpr(std::string name, std::string property);
    TypedValue evaluate(SubscriptionArgs const& args) const override;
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
    TypedValue evaluate(SubscriptionArgs const& args) const override;
    void dump(std::ostream& out, int indent) override;

    // What comparing evaluate()'s value with the literal gives, without building the value.
    template <class Op> bool compareWith(SubscriptionArgs const& args, LiteralForms const& literal) const
    {
        std::uint16_t entry = 0;
        Poco::Int64 i = 0;
        Poco::Int64 j = 0;
        return locate(args, entry, i, j) && compareElements<Op>(args.sample, entry, i, j, literal);
    }

protected:
    // The entry and the elements i to j this node reads; false when the sample has no such entry.
    bool locate(SubscriptionArgs const& args, std::uint16_t& entry, Poco::Int64& i, Poco::Int64& j) const;

    std::string name;
    Poco::Int32 first;
    Poco::Int32 last;
    // Where the name was found last: checked by name on every use, so any type may come.
    mutable std::atomic<std::uint16_t> entryHint;
};

class RLNotExpr : public RLExpr
{
public:
    explicit RLNotExpr(RLExprPtr operand);
    TypedValue evaluate(SubscriptionArgs const& args) const override;
    bool test(SubscriptionArgs const& args) const override;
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
    TypedValue evaluate(SubscriptionArgs const& args) const override;
    bool test(SubscriptionArgs const& args) const override;
    void dump(std::ostream& out, int indent) override;
};

class RLOrExpr : public RLBinaryExpr
{
public:
    using RLBinaryExpr::RLBinaryExpr;
    TypedValue evaluate(SubscriptionArgs const& args) const override;
    bool test(SubscriptionArgs const& args) const override;
    void dump(std::ostream& out, int indent) override;
};

class RLXorExpr : public RLBinaryExpr
{
public:
    using RLBinaryExpr::RLBinaryExpr;
    TypedValue evaluate(SubscriptionArgs const& args) const override;
    bool test(SubscriptionArgs const& args) const override;
    void dump(std::ostream& out, int indent) override;
};

// A comparison of the value of its operand with a literal.
class RLRelExpr : public RLExpr
{
public:
    RLRelExpr(RLExprPtr operand, Poco::Dynamic::Var const& value);
    // The comparison as a Bool value; a Poco exception inside it (a literal that does not convert,
    // an operand without value) makes it false. Other exceptions pass.
    TypedValue evaluate(SubscriptionArgs const& args) const override;
    bool test(SubscriptionArgs const& args) const override;
    void dump(std::ostream& out, int indent) override;

protected:
    virtual bool evaluateImpl(SubscriptionArgs const& args) const = 0;
    virtual char const* operatorText() const = 0;

    RLExprPtr operand;
    Poco::Dynamic::Var value;
};

template <class Op> class RLCompareExpr : public RLRelExpr
{
public:
    RLCompareExpr(RLExprPtr operand, Poco::Dynamic::Var const& value)
        : RLRelExpr(std::move(operand), value), literal(this->value),
          elements(dynamic_cast<RLIndexExpr const*>(this->operand.get()))
    {
    }

protected:
    bool evaluateImpl(SubscriptionArgs const& args) const override
    {
        if (elements != nullptr)
            return elements->compareWith<Op>(args, literal);
        return compareVar<Op>(operand->evaluate(args), value);
    }
    char const* operatorText() const override { return Op::text; }

private:
    LiteralForms literal;
    RLIndexExpr const* elements; // the operand, when it reads elements straight from the sample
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
