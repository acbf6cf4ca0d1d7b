// Push into a history stream with 0 to 100 subscribers, beside the bare cost of copying the same
// sample into a std::vector ring; and one compiled expression per call beside the same test in C++.
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/HistoryStream.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <Poco/Delegate.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace arvolt::core::streamcore;

namespace {

constexpr unsigned ringSize = 16;
char const* const expressionText = "value > 5 && label != \"off\"";

StreamType makeType()
{
    StreamType type;
    type.Add("value", arvolt::BaseType::Int32, 4).Add("gain", arvolt::BaseType::Double, 1);
    type.Add("label", arvolt::BaseType::String, 0);
    return type;
}

struct Fixture
{
    Fixture()
    {
        for (unsigned i = 0; i < 4; ++i)
            sample.Set(0, i, static_cast<int>(10 + i));
        sample.Set(2, std::string("measurement"));
    }

    StreamType type = makeType();
    Sample sample{&type};
    arvolt::CallerId caller = arvolt::CallerId::generate();
};

struct Counter
{
    long calls = 0;
    void onChange(void const*, SubscriptionArgs&) { ++calls; }
};

enum RuleKind { AlwaysKind, ExpressionKind };

void BM_VectorCopy(benchmark::State& state)
{
    Fixture f;
    std::vector<Sample> ring(ringSize, f.sample);
    unsigned slot = 0;
    for (auto _ : state) {
        ring[slot] = f.sample;
        slot = slot + 1 == ringSize ? 0 : slot + 1;
        benchmark::DoNotOptimize(ring.data());
    }
}
BENCHMARK(BM_VectorCopy);

void BM_HistoryPush(benchmark::State& state)
{
    Fixture f;
    arvolt::HistoryStream stream(&f.type, ringSize);
    Counter counter;
    std::unique_ptr<ISubscriptionRule> rule(state.range(1) == AlwaysKind ? Always()
                                                                         : Expression(expressionText));
    for (long i = 0; i < state.range(0); ++i)
        stream.subscribe(StreamSubscription(*rule, Poco::delegate(&counter, &Counter::onChange)));
    for (auto _ : state)
        stream.pushNew(f.sample, f.caller);
    if (counter.calls != state.range(0) * static_cast<long>(state.iterations()))
        state.SkipWithError("subscribers were not all called");
    // Each subscriber adds a call, and with an expression rule its evaluation, to the bare copy.
    double const perSubscriber = state.range(1) == AlwaysKind ? 0.5 : 30;
    state.SetLabel(std::string(state.range(1) == AlwaysKind ? "Always" : "Expression") +
                   " baseline=BM_VectorCopy goal=" + std::to_string(3 + perSubscriber * state.range(0)));
}
BENCHMARK(BM_HistoryPush)->ArgsProduct({{0, 1, 10, 100}, {AlwaysKind, ExpressionKind}});

void BM_ExpressionApplies(benchmark::State& state)
{
    state.SetLabel("baseline=BM_HandWrittenCheck goal=6");
    Fixture f;
    std::unique_ptr<ISubscriptionRule> rule(Expression(expressionText));
    SubscriptionArgs args{NewSample, f.sample, f.caller};
    for (auto _ : state)
        benchmark::DoNotOptimize(rule->Applies(args));
}
BENCHMARK(BM_ExpressionApplies);

// The same decision written by hand, with the same entry lookups by name.
void BM_HandWrittenCheck(benchmark::State& state)
{
    Fixture f;
    Sample const& sample = f.sample;
    for (auto _ : state) {
        bool result = false;
        auto value = sample.tryEntryId("value");
        if (value != StreamType::invalidEntryId) {
            result = sample.GetSize(value) > 0;
            for (unsigned i = 0; result && i < sample.GetSize(value); ++i)
                result = sample.GetInt32(value, i) > 5;
        }
        auto label = sample.tryEntryId("label");
        result = result && label != StreamType::invalidEntryId && sample.GetString(label) != "off";
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_HandWrittenCheck);

} // namespace
