// One simple rule expression beside the same test written by hand, finding the entry by name and
// by a known index. Goal: the expression at most 3x the by-name hand check (the compound one in
// StreamPushBench at most 6x its own).
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionRules.h>

#include <InterleavedRepetitions.h>

#include <benchmark/benchmark.h>

#include <memory>

using namespace arvolt::core::streamcore;

namespace {

struct TempFixture
{
    TempFixture()
    {
        type.Add("id", arvolt::BaseType::UInt32, 1).Add("pressure", arvolt::BaseType::Double, 1);
        type.Add("temp", arvolt::BaseType::Int32, 1).Add("site", arvolt::BaseType::String, 0);
        sample = Sample(&type);
        sample.Set(2, 0, 7);
    }

    StreamType type;
    Sample sample{nullptr};
    arvolt::CallerId caller = arvolt::CallerId::generate();
};

void BM_RuleTempAbove5(benchmark::State& state)
{
    TempFixture f;
    std::unique_ptr<ISubscriptionRule> rule(Expression("temp > 5"));
    SubscriptionArgs args{NewSample, f.sample, f.caller};
    for (auto _ : state)
        benchmark::DoNotOptimize(rule->Applies(args));
    state.SetLabel("baseline=BM_HandTempByName goal=3");
}
BENCHMARK(BM_RuleTempAbove5)->Apply(bench::interleavedRepetitions);

void BM_HandTempByName(benchmark::State& state)
{
    TempFixture f;
    Sample const& sample = f.sample;
    for (auto _ : state) {
        bool result = false;
        auto const entry = sample.tryEntryId("temp");
        if (entry != StreamType::invalidEntryId && sample.GetSize(entry) == 1)
            result = sample.GetInt32(entry, 0) > 5;
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_HandTempByName)->Apply(bench::interleavedRepetitions);

void BM_HandTempByIndex(benchmark::State& state)
{
    TempFixture f;
    Sample const& sample = f.sample;
    for (auto _ : state)
        benchmark::DoNotOptimize(sample.GetInt32(2, 0) > 5);
    state.SetLabel("report: the floor, a check that knows its entry's index, beside the by-name one");
}
BENCHMARK(BM_HandTempByIndex)->Apply(bench::interleavedRepetitions);

} // namespace
