// Subscription expressions come from service configurations: any text must either compile or fail
// with Poco::SyntaxException, and a compiled one evaluated over any sample may only give a bool or
// throw the documented evaluation errors. Anything else crashes the target.
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/RLParser.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/Exception.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace arvolt::core::streamcore;

namespace {

StreamType makeType()
{
    StreamType type;
    type.Add("a", arvolt::BaseType::Int32, 0)
        .Add("b", arvolt::BaseType::UInt8, 2)
        .Add("s", arvolt::BaseType::String, 0)
        .Add("d", arvolt::BaseType::Double, 1)
        .Add("flag", arvolt::BaseType::Bool, 1)
        .Add("big", arvolt::BaseType::Int64, 1)
        .Add("ubig", arvolt::BaseType::UInt64, 1)
        .Add("f", arvolt::BaseType::Float, 1)
        .Add("i8", arvolt::BaseType::Int8, 1)
        .Add("i16", arvolt::BaseType::Int16, 1)
        .Add("u16", arvolt::BaseType::UInt16, 1)
        .Add("u32", arvolt::BaseType::UInt32, 1);
    return type;
}

StreamType& fuzzType()
{
    static StreamType type = makeType();
    return type;
}

// One sample with empty and zero entries, one with values in every entry.
std::vector<Sample> const& fuzzSamples()
{
    static std::vector<Sample> samples = [] {
        std::vector<Sample> result{Sample(&fuzzType()), Sample(&fuzzType())};
        Sample& full = result[1];
        full.Resize(0, 3);
        for (unsigned i = 0; i < 3; ++i)
            full.Set(0, i, static_cast<int>(i) * 7 - 5);
        full.Set(1, 1, static_cast<unsigned char>(200));
        full.Set(2, std::string("text"));
        full.Set(3, 0, 2.5);
        full.Set(4, 0, true);
        full.Set(5, 0, -9000000000LL);
        full.Set(6, 0, 18000000000000000000ULL);
        return result;
    }();
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<char const*>(data), size);
    std::unique_ptr<ISubscriptionRule> rule;
    try {
        rule.reset(Expression(text));
        std::ostringstream out;
        RLParser(text).parse()->dump(out, 0);
    } catch (Poco::SyntaxException const&) {
        return 0;
    }
    arvolt::CallerId caller;
    for (Sample const& sample : fuzzSamples()) {
        for (StreamChangeType change : {NewSample, StreamChangeType(1)}) {
            SubscriptionArgs args{change, sample, caller};
            try {
                rule->Applies(args);
            } catch (Poco::InvalidAccessException const&) {
            } catch (Poco::BadCastException const&) {
            } catch (std::out_of_range const&) {
            }
        }
    }
    return 0;
}
