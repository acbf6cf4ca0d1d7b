// The comparison nodes read elements straight from the sample; they must decide exactly as
// comparing the value the index node builds would.
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/RLExpr.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using arvolt::BaseType;
using namespace arvolt::core::streamcore;
using Poco::Dynamic::Var;

namespace {

// A sample with the values where conversion and comparison are delicate: 0, 1 and a third element
// for each numeric type and Bool, one filled text, one empty text, and a number entry with no
// elements.
struct Filled
{
    Filled()
    {
        // The order fixes the entry indexes used below. It follows the type codes, so an entry's
        // index is its code less one: Int8 has code 1, is named "e1" and is entry 0, and Bool is
        // "e11" at entry 10.
        BaseType const numeric[] = {BaseType::Int8,  BaseType::Int16,  BaseType::Int32,  BaseType::Int64,
                                    BaseType::UInt8, BaseType::UInt16, BaseType::UInt32, BaseType::UInt64,
                                    BaseType::Float, BaseType::Double, BaseType::Bool};
        for (BaseType t : numeric) {
            type.Add("e" + std::to_string(static_cast<int>(t)), t, 3);
        }
        // These become entries 11, 12 and 13. The last two are never filled.
        type.Add("text", BaseType::String, 0)
            .Add("empty", BaseType::String, 0)
            .Add("none", BaseType::Int32, 0);
        // The sample is made only after the type has all its entries.
        sample = Sample(&type);
        for (std::uint16_t entry = 0; entry < 11; ++entry) {
            // Giving the value as text lets one call serve all eleven element types, since it is
            // converted to the type of the entry.
            sample.Set(entry, 0, std::string("0"));
            sample.Set(entry, 1, std::string("1"));
        }
        // Third elements near the ends of each range.
        sample.Set(0, 2, static_cast<signed char>(-128));
        sample.Set(1, 2, static_cast<short>(-32768));
        sample.Set(2, 2, std::numeric_limits<int>::min());
        sample.Set(3, 2, std::numeric_limits<long long>::min());
        sample.Set(4, 2, static_cast<unsigned char>(255));
        sample.Set(5, 2, static_cast<unsigned short>(65535));
        sample.Set(6, 2, std::numeric_limits<unsigned>::max());
        sample.Set(7, 2, std::numeric_limits<unsigned long long>::max());
        // 2.5 has an exact binary form, so it equals the literal text "2.5" without rounding.
        sample.Set(8, 2, 2.5f);
        sample.Set(9, 2, -1e300);
        sample.Set(10, 2, true);
        sample.Set(11, std::string("pump"));
    }

    // Declared before the sample, so it is constructed first and destroyed last. The sample is
    // built on its address.
    StreamType type;
    Sample sample{nullptr};
};

// The old way: build the value, compare it, a Poco exception meaning false.
template <class Op> bool byValue(RLIndexExpr const& operand, SubscriptionArgs const& args, Var const& literal)
{
    // Only Poco exceptions count as false. Any other kind leaves this function and fails the test.
    try {
        return compareVar<Op>(operand.evaluate(args), literal);
    } catch (Poco::Exception const&) {
        return false;
    }
}

template <class Op> void compareBothWays(Filled& f, std::string const& name, Var const& literal)
{
    arvolt::CallerId const caller;
    SubscriptionArgs args{NewSample, f.sample, caller};
    // First and last element, both included, with -1 as last meaning the end. For an entry of
    // three elements, {5, 5} lies outside, {2, 1} is reversed and {3, -1} starts just past the
    // last element.
    Poco::Int32 const ranges[][2] = {{0, -1}, {0, 0}, {1, 1}, {2, 2}, {0, 1},
                                     {1, -1}, {5, 5}, {2, 1}, {3, -1}};
    for (auto const& range : ranges) {
        // Both ways use the same index node, so a difference can come only from how the elements
        // are read and compared.
        auto operand = std::make_shared<RLIndexExpr>(name, range[0], range[1]);
        RLCompareExpr<Op> node(operand, literal);
        bool const expected = byValue<Op>(*operand, args, literal);
        // The type of the node depends on Op, so "template" is needed for the compiler to read
        // convert<bool> as a template call.
        EXPECT_EQ(node.evaluate(args).value.template convert<bool>(), expected)
            << name << "[" << range[0] << ":" << range[1] << "] " << Op::text << " " << literal.toString();
    }
}

} // namespace

TEST(CompareElements, DecidesAsTheBuiltValueDoes)
{
    Filled f;
    // The numbers step over the range of one type after another: 300 is too big for UInt8, 70000
    // for UInt16, 5000000000 for 32 bits and 1e40 for Float. The texts include some that are no
    // number.
    std::vector<Var> const literals = {Var(0),
                                       Var(1),
                                       Var(-1),
                                       Var(2.7),
                                       Var(-0.5),
                                       Var(300),
                                       Var(70000),
                                       Var(5000000000LL),
                                       Var(-5000000000LL),
                                       Var(std::numeric_limits<Poco::UInt64>::max()),
                                       Var(1e40),
                                       Var(true),
                                       Var(false),
                                       Var(std::string("1")),
                                       Var(std::string("pump")),
                                       Var(std::string("pumps")),
                                       Var(std::string("abc")),
                                       Var(std::string("2.5")),
                                       Var(std::string(""))};
    std::vector<std::string> names;
    for (std::uint16_t entry = 0; entry < f.type.GetNumEntries(); ++entry) {
        names.push_back(f.type.getEntry(entry).name);
    }
    // A name without an entry has to give the same answer both ways too.
    names.push_back("missing");
    // 15 names, 19 literals, 6 operators and 9 ranges make 15390 comparisons.
    for (std::string const& name : names) {
        for (Var const& literal : literals) {
            compareBothWays<LT>(f, name, literal);
            compareBothWays<LE>(f, name, literal);
            compareBothWays<GT>(f, name, literal);
            compareBothWays<GE>(f, name, literal);
            compareBothWays<EQ>(f, name, literal);
            compareBothWays<NE>(f, name, literal);
        }
    }
}

// A node finds its entry by name, and "temp" is entry 0 as Int32 in the first type, entry 1 as
// Double in the second and absent from the third.
TEST(CompareElements, OneTreeServesTypesWithTheEntryElsewhere)
{
    StreamType first;
    first.Add("temp", BaseType::Int32, 1);
    StreamType second;
    second.Add("site", BaseType::String, 0).Add("temp", BaseType::Double, 1);
    StreamType third;
    third.Add("site", BaseType::String, 0);
    Sample a(&first);
    a.Set(0, 0, 7);
    Sample b(&second);
    b.Set(1, 0, 3.5);
    Sample c(&third);
    arvolt::CallerId const caller;
    RLCompareExpr<GT> node(std::make_shared<RLIndexExpr>("temp", 0, -1), Var(5));
    // The second round comes back to the first type after the node has seen the others, so nothing
    // it may remember about one type can be used for the next.
    for (int round = 0; round < 2; ++round) {
        SubscriptionArgs argsA{NewSample, a, caller};
        SubscriptionArgs argsB{NewSample, b, caller};
        SubscriptionArgs argsC{NewSample, c, caller};
        // 7 > 5 holds, 3.5 > 5 does not, and without the entry the comparison is false.
        EXPECT_TRUE(node.evaluate(argsA).value.convert<bool>());
        EXPECT_FALSE(node.evaluate(argsB).value.convert<bool>());
        EXPECT_FALSE(node.evaluate(argsC).value.convert<bool>());
    }
}
