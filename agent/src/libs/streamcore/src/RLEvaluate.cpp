/*
 * Computes the value of an expression tree for one sample and its change type. Leaf nodes look up
 * entries by name and return a TypedValue, which stays empty when there is nothing to read;
 * logical nodes combine the bool results of their children. RLExpr::test calls evaluate, while
 * logical and comparison nodes override test and build evaluate on it, so such a node without its
 * own test would recurse without end.
 */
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

bool RLExpr::test(SubscriptionArgs const& args) const
{
    return toBool(evaluate(args));
}

TypedValue RLExistsExpr::evaluate(SubscriptionArgs const& args) const
{
    return boolValue(typeOf(args).EntryExists(name));
}

// pushed holds only for a NewSample change. Of the other names only true yields true; an unknown
// function is false rather than an error.
TypedValue RLFuncExpr::evaluate(SubscriptionArgs const& args) const
{
    if (name == "pushed")
        return boolValue(args.changeType == NewSample);
    return boolValue(name == "true");
}

// A missing entry gives false for exists and an empty value for the other properties; an unknown
// property also gives an empty value.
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

bool RLIndexExpr::locate(SubscriptionArgs const& args, std::uint16_t& entry, Poco::Int64& i,
                         Poco::Int64& j) const
{
    StreamType const& type = typeOf(args);
    // The hint remembers where the name was last found. It is checked against this sample's type
    // before use, so a stale hint from another type costs only a new lookup, and relaxed order is
    // enough because no other data depends on it.
    entry = entryHint.load(std::memory_order_relaxed);
    if (entry >= type.GetNumEntries() || type.getEntry(entry).name != name) {
        entry = type.tryEntryId(name);
        if (entry == StreamType::invalidEntryId)
            return false;
        entryHint.store(entry, std::memory_order_relaxed);
    }
    Poco::Int64 n = args.sample.GetSize(entry);
    // A negative first means 0, and a negative or too large last means the final element. With 3
    // elements, [1:9] gives 1 and 2, while [5] gives i = 5 and j = 2, an empty range for which
    // locate still returns true.
    i = first < 0 ? 0 : first;
    j = (last < 0 || last >= n) ? n - 1 : last;
    // An empty String entry is still a value: the empty text.
    if (n == 0 && i == 0 && type.GetType(entry) == BaseType::String)
        j = 0;
    return true;
}

TypedValue RLIndexExpr::evaluate(SubscriptionArgs const& args) const
{
    TypedValue result;
    StreamType const& type = typeOf(args);
    std::uint16_t entry = 0;
    Poco::Int64 i = 0;
    Poco::Int64 j = 0;
    if (!locate(args, entry, i, j))
        return result;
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
    return boolValue(test(args));
}

bool RLNotExpr::test(SubscriptionArgs const& args) const
{
    return !operand->test(args);
}

TypedValue RLAndExpr::evaluate(SubscriptionArgs const& args) const
{
    return boolValue(test(args));
}

// The right side is not tested when the left is false, so it cannot throw then either.
bool RLAndExpr::test(SubscriptionArgs const& args) const
{
    return left->test(args) && right->test(args);
}

TypedValue RLOrExpr::evaluate(SubscriptionArgs const& args) const
{
    return boolValue(test(args));
}

bool RLOrExpr::test(SubscriptionArgs const& args) const
{
    return left->test(args) || right->test(args);
}

TypedValue RLXorExpr::evaluate(SubscriptionArgs const& args) const
{
    return boolValue(test(args));
}

// There is no short cut here: the right side is tested whichever result the left gave.
bool RLXorExpr::test(SubscriptionArgs const& args) const
{
    bool l = left->test(args);
    bool r = right->test(args);
    return l != r;
}

TypedValue RLRelExpr::evaluate(SubscriptionArgs const& args) const
{
    return boolValue(test(args));
}

// A comparison that cannot be made, such as one with a literal that does not convert, counts as
// false instead of ending the evaluation. Under RLNotExpr it therefore becomes true.
bool RLRelExpr::test(SubscriptionArgs const& args) const
{
    try {
        return evaluateImpl(args);
    } catch (Poco::Exception const&) {
        return false;
    }
}

} // namespace streamcore
} // namespace core
} // namespace arvolt
