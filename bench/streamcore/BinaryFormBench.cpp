// The binary form of a 64 KiB sample through every way it is written and read, beside one memcpy
// of the same bytes, and the whole wire round trip (sample to payload to pushed sample) from one
// element to a million.
// Goals: each binary form and the wire round trip at least 25 % of memcpy's speed at 64 KiB;
// its cost per element within 2x of two bare memcpys of the same bytes (the two copies it needs) at
// 10 000, 100 000 and 1 000 000 elements: as flat as the memory allows, since 100 000 and a million
// doubles leave the caches, where memcpy itself costs several times as much per byte. Below 10 000
// elements the fixed cost of a push dominates, so 1 and 100 are reported. Buffers of a page to
// 128 KiB are placed alike (PlacedBuffers.cpp), so the 64 KiB ratios show the code and not malloc's
// placement.
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/PushNewSampleDeserialization.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SampleSerialization.h>
#include <arvolt/streamcore/StreamType.h>

#include <Poco/MemoryStream.h>

#include <InterleavedRepetitions.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;

// 8 192 doubles: the 64 KiB case.
constexpr long kibi64 = 8192;

class Parent : public arvolt::core::streamcore::INamedObject
{
public:
    std::string GetName() const override { return "Series"; }
    std::string GetFullName() const override { return "Bench.Series"; }
};

struct Fixture
{
    explicit Fixture(unsigned count)
        : type(arvolt::utils::Version(1, 0, 0), &parent), sample(nullptr), stream(&type)
    {
        type.Add("values", arvolt::BaseType::Double, count);
        sample = Sample(&type);
        for (unsigned i = 0; i < count; ++i) {
            sample.Set(0, i, 1000.0 / (i + 3));
        }
        sample.Serialize(bytes);
    }

    Parent parent;
    StreamType type;
    Sample sample;
    arvolt::IStream stream; // keeps nothing: the decode, not a history, is measured
    std::vector<unsigned char> bytes;
};

Fixture& fixture(benchmark::State const& state)
{
    static std::vector<std::unique_ptr<Fixture>> made;
    for (auto& f : made) {
        if (f->type.getEntry(0).initialSize == static_cast<unsigned>(state.range(0))) {
            return *f;
        }
    }
    made.push_back(std::make_unique<Fixture>(static_cast<unsigned>(state.range(0))));
    return *made.back();
}

void countBytes(benchmark::State& state, std::size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// At least a quarter of the speed of one memcpy of the same bytes.
void quarterOfMemcpy(benchmark::State& state)
{
    state.SetLabel("baseline=BM_BinaryMemcpy/" + std::to_string(state.range(0)) + " goal=4");
}

void BM_BinaryMemcpy(benchmark::State& state)
{
    Fixture& f = fixture(state);
    std::vector<unsigned char> target(f.bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), f.bytes.data(), f.bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    countBytes(state, f.bytes.size());
}

// The least the round trip can cost: the data copied into a payload and out into a new sample.
void BM_TwoMemcpys(benchmark::State& state)
{
    Fixture& f = fixture(state);
    std::vector<unsigned char> payload(f.bytes.size());
    std::vector<unsigned char> target(f.bytes.size());
    for (auto _ : state) {
        std::memcpy(payload.data(), f.bytes.data(), f.bytes.size());
        std::memcpy(target.data(), payload.data(), payload.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    countBytes(state, f.bytes.size());
}

void BM_BinaryToVector(benchmark::State& state)
{
    Fixture& f = fixture(state);
    std::vector<unsigned char> target;
    target.reserve(f.bytes.size());
    for (auto _ : state) {
        target.clear();
        f.sample.Serialize(target);
        benchmark::DoNotOptimize(target.data());
    }
    quarterOfMemcpy(state);
    countBytes(state, f.bytes.size());
}

void BM_BinaryFromVector(benchmark::State& state)
{
    Fixture& f = fixture(state);
    Sample target(&f.type);
    for (auto _ : state) {
        target.Deserialize(f.bytes);
        benchmark::ClobberMemory();
    }
    quarterOfMemcpy(state);
    countBytes(state, f.bytes.size());
}

void BM_BinaryToStream(benchmark::State& state)
{
    Fixture& f = fixture(state);
    std::vector<char> target(f.bytes.size());
    for (auto _ : state) {
        Poco::MemoryOutputStream out(target.data(), target.size());
        f.sample.Serialize(out);
        benchmark::DoNotOptimize(target.data());
    }
    quarterOfMemcpy(state);
    countBytes(state, f.bytes.size());
}

void BM_BinaryFromStream(benchmark::State& state)
{
    Fixture& f = fixture(state);
    Sample target(&f.type);
    for (auto _ : state) {
        Poco::MemoryInputStream in(reinterpret_cast<char const*>(f.bytes.data()), f.bytes.size());
        target.Deserialize(in);
        benchmark::ClobberMemory();
    }
    quarterOfMemcpy(state);
    countBytes(state, f.bytes.size());
}

// The path between agents: the sample written into a payload sized for it, the payload decoded
// into a new sample and pushed.
void BM_WireRoundTrip(benchmark::State& state)
{
    Fixture& f = fixture(state);
    arvolt::CallerId const caller;
    arvolt::core::streamcore::SubscriptionArgs const args{arvolt::core::streamcore::NewSample, f.sample,
                                                          caller};
    arvolt::SampleSerialization out;
    arvolt::PushNewSampleDeserialization in;
    std::vector<char> payload(f.sample.GetSerializedSizeInBytes());
    for (auto _ : state) {
        Poco::MemoryOutputStream written(payload.data(), payload.size());
        arvolt::SampleSerializationData write{args, written, Poco::UUID()};
        out.transform(write);
        Poco::MemoryInputStream received(payload.data(), payload.size());
        arvolt::SampleDeserializationData read{received, f.stream, Poco::UUID(), caller};
        benchmark::DoNotOptimize(in.transform(read));
    }
    // A quarter of memcpy's speed at 64 KiB. From 10 000 elements up, within 2x of two bare copies
    // of the same bytes at each count: per element as flat as the memory's own cost, which grows
    // several times once the data leave a cache. Below 10 000 the fixed cost of a push is most of
    // it: reported.
    long const count = state.range(0);
    if (count == kibi64) {
        state.SetLabel("baseline=BM_BinaryMemcpy/" + std::to_string(kibi64) + " goal=4");
    } else if (count >= 10000) {
        state.SetLabel("baseline=BM_TwoMemcpys/" + std::to_string(count) + " goal=2");
    } else {
        state.SetLabel("report: a push's fixed cost, about a microsecond, outweighs its elements here");
    }
    countBytes(state, f.bytes.size());
    state.counters["per_element"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_BinaryMemcpy)->Arg(kibi64)->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_BinaryToVector)->Arg(kibi64)->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_BinaryFromVector)->Arg(kibi64)->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_BinaryToStream)->Arg(kibi64)->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_BinaryFromStream)->Arg(kibi64)->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_WireRoundTrip)->Arg(kibi64)->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_WireRoundTrip)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Apply(bench::interleavedRepetitions);
BENCHMARK(BM_TwoMemcpys)->Arg(10000)->Arg(100000)->Arg(1000000)->Apply(bench::interleavedRepetitions);
