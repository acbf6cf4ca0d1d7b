/*
 * Compares elements of a sample with the literal of a subscription expression, along two paths.
 * The first copies an element into a TypedValue with fillValue and compares that copy through
 * compareVar or compareScalar. The second, compareElements, reads a range straight from the sample
 * against a LiteralForms converted beforehand. Both choose the C++ type from the element's
 * BaseType and let Op::apply decide. A literal that does not convert to that type matches nothing:
 * the first path throws a Poco exception, the second finds no form.
 */
#include <arvolt/streamcore/RLCompare.h>

#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <string_view>
#include <type_traits>
#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

namespace {

using Poco::Dynamic::Var;

// Callers name T explicitly so that the Var holds exactly that type; compareElement later extracts
// by the same type, and Poco's extract throws on a mismatch.
template <class T> void setElement(TypedValue& result, T value)
{
    result.value = value;
}

bool isFloatLiteral(Var const& literal)
{
    return literal.isNumeric() && !literal.isInteger();
}

// An integer element against a float literal compares as doubles: converting the literal to the
// element's type would truncate it (2 < 2.7 would be false).
template <class Op, class T> bool compareInteger(Var const& element, Var const& literal)
{
    T value = element.extract<T>();
    if (isFloatLiteral(literal))
        return Op::apply(static_cast<double>(value), literal.convert<double>());
    // convert throws when the literal does not fit T, as 300 does not fit Int8, so the comparison
    // ends in an exception whatever Op is, NE included; RLRelExpr::test turns that into false.
    return Op::apply(value, literal.convert<T>());
}

// The literal is narrowed to the element's type: a float element filled from 0.1 equals the
// literal 0.1 as float, but would differ from it as double.
template <class Op, class T> bool compareNumber(Var const& element, Var const& literal)
{
    return Op::apply(element.extract<T>(), literal.convert<T>());
}

template <class Op> bool compareElement(BaseType type, Var const& element, Var const& literal)
{
    switch (type) {
    case BaseType::Int8:
        return compareInteger<Op, Poco::Int8>(element, literal);
    case BaseType::Int16:
        return compareInteger<Op, Poco::Int16>(element, literal);
    case BaseType::Int32:
        return compareInteger<Op, Poco::Int32>(element, literal);
    case BaseType::Int64:
        return compareInteger<Op, Poco::Int64>(element, literal);
    case BaseType::UInt8:
        return compareInteger<Op, Poco::UInt8>(element, literal);
    case BaseType::UInt16:
        return compareInteger<Op, Poco::UInt16>(element, literal);
    case BaseType::UInt32:
        return compareInteger<Op, Poco::UInt32>(element, literal);
    case BaseType::UInt64:
        return compareInteger<Op, Poco::UInt64>(element, literal);
    case BaseType::Float:
        return compareNumber<Op, float>(element, literal);
    case BaseType::Double:
        return compareNumber<Op, double>(element, literal);
    case BaseType::Bool:
        return compareNumber<Op, bool>(element, literal);
    case BaseType::String: {
        std::string const& text = element.extract<std::string>();
        if constexpr (std::is_same_v<Op, EQ> || std::is_same_v<Op, NE>) {
            return compare<Op, std::string>(text, literal);
        } else {
            std::string other =
                literal.isString() ? literal.extract<std::string>() : literal.convert<std::string>();
            // std::string::compare gives a negative, zero or positive number, so Op tests its sign
            // against 0. The order is by character, not by numeric value: "10" < "9" holds because
            // '1' sorts before '9'.
            return Op::apply(text.compare(other), 0);
        }
    }
    default:
        return false;
    }
}

} // namespace

// Sets type and value together, because compareElement relies on the tag when it extracts. For a
// type outside the cases only the tag changes and the old value stays. A String entry ignores the
// element index and yields the whole text.
void fillValue(TypedValue& result, Sample const& sample, unsigned short entry, unsigned int element)
{
    result.type = sample.GetStreamType()->GetType(entry);
    switch (result.type) {
    case BaseType::Int8:
        setElement<Poco::Int8>(result, sample.GetInt8(entry, element));
        break;
    case BaseType::Int16:
        setElement<Poco::Int16>(result, sample.GetInt16(entry, element));
        break;
    case BaseType::Int32:
        setElement<Poco::Int32>(result, sample.GetInt32(entry, element));
        break;
    case BaseType::Int64:
        setElement<Poco::Int64>(result, sample.GetInt64(entry, element));
        break;
    case BaseType::UInt8:
        setElement<Poco::UInt8>(result, sample.GetUInt8(entry, element));
        break;
    case BaseType::UInt16:
        setElement<Poco::UInt16>(result, sample.GetUInt16(entry, element));
        break;
    case BaseType::UInt32:
        setElement<Poco::UInt32>(result, sample.GetUInt32(entry, element));
        break;
    case BaseType::UInt64:
        setElement<Poco::UInt64>(result, sample.GetUInt64(entry, element));
        break;
    case BaseType::Float:
        setElement<float>(result, sample.GetFloat(entry, element));
        break;
    case BaseType::Double:
        setElement<double>(result, sample.GetDouble(entry, element));
        break;
    case BaseType::Bool:
        setElement<bool>(result, sample.GetBool(entry, element));
        break;
    case BaseType::String:
        setElement<std::string>(result, sample.GetString(entry));
        break;
    default:
        break;
    }
}

std::string typeToString(BaseType type)
{
    switch (type) {
    case BaseType::Int8:
        return "Int8";
    case BaseType::Int16:
        return "Int16";
    case BaseType::Int32:
        return "Int32";
    case BaseType::Int64:
        return "Int64";
    case BaseType::UInt8:
        return "UInt8";
    case BaseType::UInt16:
        return "UInt16";
    case BaseType::UInt32:
        return "UInt32";
    case BaseType::UInt64:
        return "UInt64";
    case BaseType::Float:
        return "Float";
    case BaseType::Double:
        return "Double";
    case BaseType::Bool:
        return "Bool";
    case BaseType::String:
        return "String";
    default:
        return "Unknown";
    }
}

// A list matches only when each element does, and the loop stops at the first that fails. So NE is
// not the opposite of EQ: the list 1, 2 satisfies neither == 1 nor != 1. left.type describes the
// elements, not the list; a value that is not a list goes to compareScalar.
template <class Op> bool compareVar(TypedValue const& left, Var const& literal)
{
    Var const& value = left.value;
    if (!value.isEmpty() && !value.isString() && value.isArray()) {
        for (Var const& element : value.extract<std::vector<Var>>()) {
            if (!compareElement<Op>(left.type, element, literal))
                return false;
        }
        return true;
    }
    return compareScalar<Op>(left, literal);
}

// An empty value, such as a missing entry gives, matches under no Op; neither == nor != holds for
// it.
template <class Op> bool compareScalar(TypedValue const& left, Var const& literal)
{
    if (left.value.isEmpty())
        return false;
    return compareElement<Op>(left.type, left.value, literal);
}

template <class Op, class T> bool compare(T entry, Var const& literal)
{
    T other = literal.isString() ? literal.extract<T>() : literal.convert<T>();
    return Op::apply(entry, other);
}

namespace {

// A failed conversion leaves the form unset instead of ending the constructor, so one literal can
// have some forms and lack others: 300 gets an Int16 form but no Int8 or UInt8 form.
template <class T> void convertInto(std::optional<T>& form, Var const& literal)
{
    try {
        form = literal.convert<T>();
    } catch (Poco::Exception const&) {
    }
}

// Every element, read as As, against the literal's form of that type; no form means no match.
template <class Op, class As, class Get>
bool eachAs(Get get, Poco::Int64 first, Poco::Int64 last, std::optional<As> const& other)
{
    if (!other)
        return false;
    // Both bounds are inclusive. The signed 64-bit counter can hold every 32-bit unsigned index
    // and still step past the last one, where a 32-bit counter would wrap to 0 and never end.
    for (Poco::Int64 k = first; k <= last; ++k) {
        if (!Op::apply(static_cast<As>(get(k)), *other))
            return false;
    }
    return true;
}

// A float literal switches the whole comparison to double. With LT and 2.7, the elements 2 and 3
// are read as 2.0 and 3.0; the first passes, the second fails, and the result is false. Other
// literals are compared in the element's own type.
template <class Op, class T, class Get>
bool eachInteger(Get get, Poco::Int64 first, Poco::Int64 last, LiteralForms const& literal)
{
    if (literal.isFloat())
        return eachAs<Op, double>(get, first, last, literal.as<double>());
    return eachAs<Op, T>(get, first, last, literal.as<T>());
}

template <class Op, class T, class Get>
bool eachNumber(Get get, Poco::Int64 first, Poco::Int64 last, LiteralForms const& literal)
{
    return eachAs<Op, T>(get, first, last, literal.as<T>());
}

} // namespace

// Converts the literal once into each element type, so compareElements only picks a form and never
// converts the literal itself. std::get by type compiles only while each type occurs once in
// forms. isFloat_ tells eachInteger to use the double form, since an integer form cannot carry a
// fraction.
LiteralForms::LiteralForms(Var const& literal) : isFloat_(isFloatLiteral(literal))
{
    convertInto(std::get<std::optional<Poco::Int8>>(forms), literal);
    convertInto(std::get<std::optional<Poco::Int16>>(forms), literal);
    convertInto(std::get<std::optional<Poco::Int32>>(forms), literal);
    convertInto(std::get<std::optional<Poco::Int64>>(forms), literal);
    convertInto(std::get<std::optional<Poco::UInt8>>(forms), literal);
    convertInto(std::get<std::optional<Poco::UInt16>>(forms), literal);
    convertInto(std::get<std::optional<Poco::UInt32>>(forms), literal);
    convertInto(std::get<std::optional<Poco::UInt64>>(forms), literal);
    convertInto(std::get<std::optional<float>>(forms), literal);
    convertInto(std::get<std::optional<double>>(forms), literal);
    convertInto(std::get<std::optional<bool>>(forms), literal);
    auto& text = std::get<std::optional<std::string>>(forms);
    if (literal.isString())
        text = literal.extract<std::string>();
    else
        convertInto(text, literal);
}

// The range is inclusive and first must not be negative, since index casts to unsigned int and
// would turn -1 into 0xFFFFFFFF; RLIndexExpr::locate yields such bounds. An empty range matches
// nothing. The numeric and Bool cases hand a getter to one shared loop, so the type is chosen once
// per call, not per element.
template <class Op>
bool compareElements(Sample const& sample, unsigned short entry, Poco::Int64 first, Poco::Int64 last,
                     LiteralForms const& literal)
{
    if (first > last)
        return false;
    auto index = [](Poco::Int64 k) { return static_cast<unsigned int>(k); };
    switch (sample.GetStreamType()->GetType(entry)) {
    case BaseType::Int8:
        return eachInteger<Op, Poco::Int8>([&](Poco::Int64 k) { return sample.GetInt8(entry, index(k)); },
                                           first, last, literal);
    case BaseType::Int16:
        return eachInteger<Op, Poco::Int16>([&](Poco::Int64 k) { return sample.GetInt16(entry, index(k)); },
                                            first, last, literal);
    case BaseType::Int32:
        return eachInteger<Op, Poco::Int32>([&](Poco::Int64 k) { return sample.GetInt32(entry, index(k)); },
                                            first, last, literal);
    case BaseType::Int64:
        return eachInteger<Op, Poco::Int64>([&](Poco::Int64 k) { return sample.GetInt64(entry, index(k)); },
                                            first, last, literal);
    case BaseType::UInt8:
        return eachInteger<Op, Poco::UInt8>([&](Poco::Int64 k) { return sample.GetUInt8(entry, index(k)); },
                                            first, last, literal);
    case BaseType::UInt16:
        return eachInteger<Op, Poco::UInt16>([&](Poco::Int64 k) { return sample.GetUInt16(entry, index(k)); },
                                             first, last, literal);
    case BaseType::UInt32:
        return eachInteger<Op, Poco::UInt32>([&](Poco::Int64 k) { return sample.GetUInt32(entry, index(k)); },
                                             first, last, literal);
    case BaseType::UInt64:
        return eachInteger<Op, Poco::UInt64>([&](Poco::Int64 k) { return sample.GetUInt64(entry, index(k)); },
                                             first, last, literal);
    case BaseType::Float:
        return eachNumber<Op, float>([&](Poco::Int64 k) { return sample.GetFloat(entry, index(k)); }, first,
                                     last, literal);
    case BaseType::Double:
        return eachNumber<Op, double>([&](Poco::Int64 k) { return sample.GetDouble(entry, index(k)); }, first,
                                      last, literal);
    case BaseType::Bool:
        return eachNumber<Op, bool>([&](Poco::Int64 k) { return sample.GetBool(entry, index(k)); }, first,
                                    last, literal);
    case BaseType::String: {
        // Every element of a String entry reads as the whole text.
        std::optional<std::string> const& other = literal.as<std::string>();
        if (!other)
            return false;
        // The view covers exactly the returned range, so no terminator is needed, and it does not
        // own the characters; it is used only before the return.
        auto const range = const_cast<Sample&>(sample).getTempString(entry);
        std::string_view const text(range.first, static_cast<std::size_t>(range.second - range.first));
        if constexpr (std::is_same_v<Op, EQ> || std::is_same_v<Op, NE>)
            return Op::apply(text, std::string_view(*other));
        else
            return Op::apply(text.compare(*other), 0);
    }
    default:
        return false;
    }
}

// The template bodies are in a source file, so other source files can link only against the
// instantiations listed here. A new Op needs its own line, or its users fail at link time.
#define STREAMCORE_INSTANTIATE_COMPARE(Op)                                                                   \
    template bool compareVar<Op>(TypedValue const&, Var const&);                                             \
    template bool compareScalar<Op>(TypedValue const&, Var const&);                                          \
    template bool compareElements<Op>(Sample const&, unsigned short, Poco::Int64, Poco::Int64,               \
                                      LiteralForms const&);
STREAMCORE_INSTANTIATE_COMPARE(LT)
STREAMCORE_INSTANTIATE_COMPARE(LE)
STREAMCORE_INSTANTIATE_COMPARE(GT)
STREAMCORE_INSTANTIATE_COMPARE(GE)
STREAMCORE_INSTANTIATE_COMPARE(EQ)
STREAMCORE_INSTANTIATE_COMPARE(NE)
#undef STREAMCORE_INSTANTIATE_COMPARE
template bool compare<EQ, std::string>(std::string, Var const&);
template bool compare<NE, std::string>(std::string, Var const&);

} // namespace streamcore
} // namespace core
} // namespace arvolt
