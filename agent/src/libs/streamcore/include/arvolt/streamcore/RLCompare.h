#pragma once

#include <arvolt/streamcore/BaseType.h>
#include <arvolt/streamcore/TypedValue.h>

#include <Poco/Dynamic/Var.h>

#include <string>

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
    extern template bool compareScalar<Op>(TypedValue const&, Poco::Dynamic::Var const&);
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
