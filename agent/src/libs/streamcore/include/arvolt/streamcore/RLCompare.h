#pragma once

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/TypedValue.h>

#include <Poco/Dynamic/Var.h>

#include <optional>
#include <string>
#include <tuple>

namespace arvolt {
namespace core {
namespace streamcore {

class Sample;

// Operation tags of the six comparisons.
struct LT
{
    static constexpr char const* text = "<";
    template <class T> static bool apply(T const& a, T const& b) { return a < b; }
};
struct LE
{
    static constexpr char const* text = "<=";
    template <class T> static bool apply(T const& a, T const& b) { return a <= b; }
};
struct GT
{
    static constexpr char const* text = ">";
    template <class T> static bool apply(T const& a, T const& b) { return a > b; }
};
struct GE
{
    static constexpr char const* text = ">=";
    template <class T> static bool apply(T const& a, T const& b) { return a >= b; }
};
struct EQ
{
    static constexpr char const* text = "==";
    template <class T> static bool apply(T const& a, T const& b) { return a == b; }
};
struct NE
{
    static constexpr char const* text = "!=";
    template <class T> static bool apply(T const& a, T const& b) { return a != b; }
};

// A comparison's literal converted once to each element type, as the comparison would convert it
// for every element; an empty form marks a conversion that fails.
class LiteralForms
{
public:
    explicit LiteralForms(Poco::Dynamic::Var const& literal);

    template <class T> std::optional<T> const& as() const { return std::get<std::optional<T>>(forms); }
    // Numeric but not an integer: integer elements then compare as doubles.
    bool isFloat() const { return isFloat_; }

private:
    std::tuple<std::optional<Poco::Int8>, std::optional<Poco::Int16>, std::optional<Poco::Int32>,
               std::optional<Poco::Int64>, std::optional<Poco::UInt8>, std::optional<Poco::UInt16>,
               std::optional<Poco::UInt32>, std::optional<Poco::UInt64>, std::optional<float>,
               std::optional<double>, std::optional<bool>, std::optional<std::string>>
        forms;
    bool isFloat_ = false;
};

// Compares elements first to last of an entry with the literal, as compareVar would compare the
// values the index node gives: false for no element or a literal that does not convert.
template <class Op>
bool compareElements(Sample const& sample, unsigned short entry, Poco::Int64 first, Poco::Int64 last,
                     LiteralForms const& literal);

// Sets result to element `element` of entry `entry` (a String entry gives its whole text).
void fillValue(TypedValue& result, Sample const& sample, unsigned short entry, unsigned int element);

// "Int8" ... "String", "Unknown" for any other code.
std::string typeToString(BaseType type);

// Compares the left side with the literal; a list holds only when every element does.
template <class Op> bool compareVar(TypedValue const& left, Poco::Dynamic::Var const& literal);

// Compares one value; the literal is converted to the entry's type. Conversion failures throw
// Poco exceptions, which the comparison node turns into false.
template <class Op> bool compareScalar(TypedValue const& left, Poco::Dynamic::Var const& literal);

// String equality and inequality.
template <class Op, class T> bool compare(T entry, Poco::Dynamic::Var const& literal);

#define STREAMCORE_DECLARE_COMPARE(Op)                                                                       \
    extern template bool compareVar<Op>(TypedValue const&, Poco::Dynamic::Var const&);                       \
    extern template bool compareScalar<Op>(TypedValue const&, Poco::Dynamic::Var const&);                    \
    extern template bool compareElements<Op>(Sample const&, unsigned short, Poco::Int64, Poco::Int64,        \
                                             LiteralForms const&);
STREAMCORE_DECLARE_COMPARE(LT)
STREAMCORE_DECLARE_COMPARE(LE)
STREAMCORE_DECLARE_COMPARE(GT)
STREAMCORE_DECLARE_COMPARE(GE)
STREAMCORE_DECLARE_COMPARE(EQ)
STREAMCORE_DECLARE_COMPARE(NE)
#undef STREAMCORE_DECLARE_COMPARE
extern template bool compare<EQ, std::string>(std::string, Poco::Dynamic::Var const&);
extern template bool compare<NE, std::string>(std::string, Poco::Dynamic::Var const&);

} // namespace streamcore
} // namespace core
} // namespace arvolt
