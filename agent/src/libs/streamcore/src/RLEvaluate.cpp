#include <arvolt/streamcore/RLExpr.h>

#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/Exception.h>

#include <vector>

namespace arvolt {
namespace core {
namespace streamcore {

namespace {

TypedValue boolValue(bool value)
{
    return TypedValue{BaseType::Bool, value};
}

// An empty value throws Poco::InvalidAccessException, a list Poco::BadCastException.
bool toBool(TypedValue const& value)
{
    return value.value.convert<bool>();
}

StreamType const& typeOf(SubscriptionArgs const& args)
{
    return *args.sample.GetStreamType();
}

} // namespace

TypedValue RLExistsExpr::evaluate(SubscriptionArgs const& args) const
{
    return boolValue(typeOf(args).EntryExists(name));
}

TypedValue RLFuncExpr::evaluate(SubscriptionArgs const& args) const
{
    if (name == "pushed")
        return boolValue(args.changeType == NewSample);
    return boolValue(name == "true");
}

TypedValue RLPropExpr::evaluate(SubscriptionArgs const& args) const
{
    TypedValue result;
    StreamType const& type = typeOf(args);
    std::uint16_t entry = type.tryEntryId(name);
    if (entry == StreamType::invalidEntryId) {
        if (property == "exists")
            result = boolValue(false);
        return result;
    }
    unsigned int count = args.sample.GetSize(entry);
    if (property == "type")
        result = TypedValue{BaseType::String, typeToString(type.GetType(entry))};
    else if (property == "size")
        result = TypedValue{BaseType::UInt32, static_cast<Poco::UInt32>(count)};
    else if (property == "exists")
        result = boolValue(true);
    else if (property == "front")
        fillValue(result, args.sample, entry, 0);
    else if (property == "back")
        // Unsigned on purpose: the back of an empty entry asks for element 0xFFFFFFFF and throws.
        fillValue(result, args.sample, entry, count - 1u);
    return result;
}

TypedValue RLIndexExpr::evaluate(SubscriptionArgs const& args) const
{
    TypedValue result;
    StreamType const& type = typeOf(args);
    std::uint16_t entry = type.tryEntryId(name);
    if (entry == StreamType::invalidEntryId)
        return result;
    Poco::Int64 n = args.sample.GetSize(entry);
    Poco::Int64 i = first < 0 ? 0 : first;
    Poco::Int64 j = (last < 0 || last >= n) ? n - 1 : last;
    // An empty String entry is still a value: the empty text.
    if (n == 0 && i == 0 && type.GetType(entry) == BaseType::String)
        j = 0;
    if (i == j) {
        fillValue(result, args.sample, entry, static_cast<unsigned int>(j));
    } else if (i < j) {
        // Every element of a String entry reads the whole text, so two copies stand for any range
        // of it; copying the text once per byte would cost the square of its length.
        if (type.GetType(entry) == BaseType::String)
            j = i + 1;
        std::vector<Poco::Dynamic::Var> elements;
        elements.reserve(static_cast<std::size_t>(j - i + 1));
        TypedValue element;
        for (Poco::Int64 k = i; k <= j; ++k) {
            fillValue(element, args.sample, entry, static_cast<unsigned int>(k));
            elements.push_back(std::move(element.value));
        }
        result = TypedValue{type.GetType(entry), std::move(elements)};
    }
    return result;
}

TypedValue RLNotExpr::evaluate(SubscriptionArgs const& args) const
{
    return boolValue(!toBool(operand->evaluate(args)));
}

TypedValue RLAndExpr::evaluate(SubscriptionArgs const& args) const
{
    return boolValue(toBool(left->evaluate(args)) && toBool(right->evaluate(args)));
}

TypedValue RLOrExpr::evaluate(SubscriptionArgs const& args) const
{
    return boolValue(toBool(left->evaluate(args)) || toBool(right->evaluate(args)));
}

TypedValue RLXorExpr::evaluate(SubscriptionArgs const& args) const
{
    bool l = toBool(left->evaluate(args));
    bool r = toBool(right->evaluate(args));
    return boolValue(l != r);
}

TypedValue RLRelExpr::evaluate(SubscriptionArgs const& args) const
{
    try {
        return boolValue(evaluateImpl(args));
    } catch (Poco::Exception const&) {
        return boolValue(false);
    }
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
