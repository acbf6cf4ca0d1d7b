// Copies, typed reads and the byte form of samples, each beside the plain-memory baseline it
// should stay close to.
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/StreamType.h>

#include <InterleavedRepetitions.h>
#include <benchmark/benchmark.h>

#include <string>

#include <cstring>
#include <vector>

namespace {

class Parent : public arvolt::core::INamedObject
{
public:
    std::string GetName() const override { return "Bench"; }
    std::string GetFullName() const override { return "Bench"; }
};

// At namespace scope, so the address makeType hands to a type stays valid for as long as a
// benchmark uses that type.
Parent parent;

// Entry 0 holds the doubles and entry 1 a string, so the typed read below addresses its values as
// entry 0. Callers keep the returned type in a local declared before their samples, so it is
// destroyed after them.
arvolt::core::streamcore::StreamType makeType(unsigned values)
{
    arvolt::core::streamcore::StreamType type(arvolt::utils::Version(1, 0, 0), &parent);
    type.Add("values", arvolt::BaseType::Double, values).Add("name", arvolt::BaseType::String, 0);
    return type;
}

void SampleCopy(benchmark::State& state)
{
    // A large copy is the memcpy and its allocation; a small one is mostly its three allocations.
    // Both sides' buffers are placed alike (PlacedBuffers.cpp).
    state.SetLabel("baseline=MemcpyBaseline/" + std::to_string(state.range(0)) +
                   (state.range(0) >= 1024 ? " goal=4" : " goal=10"));
    auto type = makeType(static_cast<unsigned>(state.range(0)));
    arvolt::core::streamcore::Sample const sample(&type);
    for (auto _ : state) {
        arvolt::core::streamcore::Sample copy(sample);
        // Keeps the unused copy from being optimized away; its destruction at the end of the pass
        // is timed too.
        benchmark::DoNotOptimize(copy);
    }
}

void MemcpyBaseline(benchmark::State& state)
{
    // Eight bytes per double plus 12: argument 8 gives 76 bytes, 1024 gives 8204, which
    // PlacedBuffers.cpp puts on a page boundary.
    std::vector<unsigned char> const source(static_cast<std::size_t>(state.range(0)) * 8 + 12);
    for (auto _ : state) {
        // Each pass times an allocation, the vector's zero fill, the memcpy and the release.
        std::vector<unsigned char> copy(source.size());
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

void SampleTypedRead(benchmark::State& state)
{
    state.SetLabel("baseline=ArrayReadBaseline goal=25");
    // The 64 here, in the loop below and in ArrayReadBaseline must change together, or the ratio
    // compares different amounts of work.
    auto type = makeType(64);
    arvolt::core::streamcore::Sample const sample(&type);
    for (auto _ : state) {
        double sum = 0;
        for (unsigned i = 0; i < 64; ++i) {
            sum += sample.GetDouble(0, i);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void ArrayReadBaseline(benchmark::State& state)
{
    std::vector<double> const values(64);
    for (auto _ : state) {
        double sum = 0;
        for (unsigned i = 0; i < 64; ++i) {
            sum += values[i];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void SampleReadByteForm(benchmark::State& state)
{
    state.SetLabel("baseline=MemcpyBaseline/" + std::to_string(state.range(0)) + " goal=8");
    auto type = makeType(static_cast<unsigned>(state.range(0)));
    arvolt::core::streamcore::Sample const sample(&type);
    std::vector<unsigned char> bytes;
    // The bytes are made once and target is reused, so the loop times Deserialize without building
    // a sample.
    sample.Serialize(bytes);
    arvolt::core::streamcore::Sample target(&type);
    for (auto _ : state) {
        target.Deserialize(bytes);
        benchmark::DoNotOptimize(target);
    }
}

} // namespace

// The labels append the argument to MemcpyBaseline, so every size registered here or for
// SampleReadByteForm needs the same size there.
BENCHMARK(SampleCopy)->Arg(8)->Arg(1024)->Apply(bench::manyShortRepetitions);
BENCHMARK(MemcpyBaseline)->Arg(8)->Arg(1024)->Apply(bench::manyShortRepetitions);
BENCHMARK(SampleTypedRead)->Apply(bench::manyShortRepetitions);
BENCHMARK(ArrayReadBaseline)->Apply(bench::manyShortRepetitions);
BENCHMARK(SampleReadByteForm)->Arg(8)->Arg(1024)->Apply(bench::manyShortRepetitions);
