// The JSON and the element text of doubles beside a bare std::to_chars loop over the same values.
// Goal: each at most 10x the bare loop.
#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SampleJSONSerialization.h>
#include <arvolt/streamcore/StreamType.h>

#include <InterleavedRepetitions.h>
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

namespace {

using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;

constexpr unsigned valueCount = 1000;

class Parent : public arvolt::core::streamcore::INamedObject
{
public:
    std::string GetName() const override { return "Text"; }
    std::string GetFullName() const override { return "Bench.Text"; }
};

struct Values
{
    // Members are built in declaration order: parent precedes type, which takes its address. The
    // sample starts without a type and is assigned once the entry has been added.
    Values() : type(arvolt::utils::Version(1, 0, 0), &parent), sample(nullptr)
    {
        type.Add("values", arvolt::BaseType::Double, valueCount);
        sample = Sample(&type);
        for (unsigned i = 0; i < valueCount; ++i) {
            // Mixes signs and lengths of text: i = 1 gives 250 - 7.25 = 242.75, i = 0 a repeating
            // 333.33..., and from i = 11 on the values are negative.
            double const value = 1000.0 / (i + 3) - 7.25 * i;
            sample.Set(0, i, value);
            plain.push_back(value);
        }
    }

    Parent parent;
    StreamType type;
    Sample sample;
    std::vector<double> plain;
};

// Built on the first call and shared by the three benchmarks, which only read it, so repetitions
// don't pay for filling it again.
Values& values()
{
    static Values v;
    return v;
}

void BM_ToCharsLoop(benchmark::State& state)
{
    Values& v = values();
    // The shortest form of a double that reads back takes at most 24 characters, so the result's
    // error code needs no check.
    char text[32];
    for (auto _ : state) {
        for (double value : v.plain) {
            benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, value).ptr);
        }
    }
    // Counts values, not passes, so the rates of all three benchmarks are per double.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * valueCount);
}

// Goal for both: at most 10x the bare loop.
void BM_SampleJsonText(benchmark::State& state)
{
    Values& v = values();
    for (auto _ : state) {
        // One call writes the whole sample, so the time includes the text around the 1000 numbers.
        benchmark::DoNotOptimize(arvolt::SampleJSONSerialization::toJson(v.sample));
    }
    state.SetLabel("baseline=BM_ToCharsLoop goal=10");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * valueCount);
}

void BM_ElementText(benchmark::State& state)
{
    Values& v = values();
    for (auto _ : state) {
        for (unsigned i = 0; i < valueCount; ++i) {
            // One call per element, so the cost of each call counts 1000 times a pass.
            benchmark::DoNotOptimize(arvolt::core::streamcore::ToString(&v.sample, 0, i));
        }
    }
    state.SetLabel("baseline=BM_ToCharsLoop goal=10");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * valueCount);
}

} // namespace

BENCHMARK(BM_ToCharsLoop)->Apply(bench::manyShortRepetitions);
BENCHMARK(BM_SampleJsonText)->Apply(bench::manyShortRepetitions);
BENCHMARK(BM_ElementText)->Apply(bench::manyShortRepetitions);
