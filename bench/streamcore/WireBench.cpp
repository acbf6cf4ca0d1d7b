// A sample of 1, 100 and 10 000 Double elements written into a payload and decoded back into a
// stream, in the binary and the JSON form, against copying the same number of bytes.
#include <arvolt/streamcore/INamedObject.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/PushNewJsonDeserialization.h>
#include <arvolt/streamcore/PushNewSampleDeserialization.h>
#include <arvolt/streamcore/Sample.h>
#include <arvolt/streamcore/SampleJSONSerialization.h>
#include <arvolt/streamcore/SampleSerialization.h>
#include <arvolt/streamcore/StreamType.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using arvolt::core::streamcore::Sample;
using arvolt::core::streamcore::StreamType;

class Parent : public arvolt::core::streamcore::INamedObject
{
public:
    std::string GetName() const override { return "Series"; }
    std::string GetFullName() const override { return "Bench.Series"; }
};

// One type per element count: a label and the values.
struct Fixture
{
    explicit Fixture(unsigned count)
        : type(arvolt::utils::Version(1, 0, 0), &parent), sample(nullptr), stream(&type)
    {
        type.Add("label", arvolt::BaseType::String, 0).Add("values", arvolt::BaseType::Double, count);
        sample = Sample(&type);
        sample.Set(0, std::string("pump 7 outlet"));
        for (unsigned i = 0; i < count; ++i) {
            sample.Set(1, i, 1000.0 / (i + 3));
        }
        std::ostringstream bytes;
        sample.Serialize(bytes);
        binary = bytes.str();
        json = arvolt::SampleJSONSerialization::toJson(sample);
    }

    Parent parent;
    StreamType type;
    Sample sample;
    arvolt::IStream stream; // keeps nothing: the decode, not a history, is measured
    std::string binary;
    std::string json;
};

Fixture& fixture(benchmark::State const& state)
{
    static std::vector<std::unique_ptr<Fixture>> made;
    for (auto& f : made) {
        if (f->type.getEntry(1).initialSize == static_cast<unsigned>(state.range(0))) {
            return *f;
        }
    }
    made.push_back(std::make_unique<Fixture>(static_cast<unsigned>(state.range(0))));
    return *made.back();
}

void copyBytes(benchmark::State& state, std::string const& bytes)
{
    std::vector<char> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_MemcpyBinaryBytes(benchmark::State& state)
{
    copyBytes(state, fixture(state).binary);
}

void BM_MemcpyJsonBytes(benchmark::State& state)
{
    copyBytes(state, fixture(state).json);
}

template <class Out, class In> void roundTrip(benchmark::State& state, std::string const& bytes)
{
    Fixture& f = fixture(state);
    arvolt::CallerId const caller;
    arvolt::core::streamcore::SubscriptionArgs const args{arvolt::core::streamcore::NewSample, f.sample,
                                                          caller};
    Out out;
    In in;
    for (auto _ : state) {
        std::ostringstream payload;
        arvolt::SampleSerializationData write{args, payload, Poco::UUID()};
        out.transform(write);
        std::istringstream received(payload.str());
        arvolt::SampleDeserializationData read{received, f.stream, Poco::UUID(), caller};
        benchmark::DoNotOptimize(in.transform(read));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_BinaryOutAndBack(benchmark::State& state)
{
    state.SetLabel("baseline=BM_MemcpyBinaryBytes/" + std::to_string(state.range(0)) + " goal=700");
    roundTrip<arvolt::SampleSerialization, arvolt::PushNewSampleDeserialization>(state,
                                                                                 fixture(state).binary);
}

void BM_JsonOutAndBack(benchmark::State& state)
{
    state.SetLabel("baseline=BM_MemcpyJsonBytes/" + std::to_string(state.range(0)) + " goal=120000");
    roundTrip<arvolt::SampleJSONSerialization, arvolt::PushNewJsonDeserialization>(state,
                                                                                   fixture(state).json);
}

} // namespace

BENCHMARK(BM_MemcpyBinaryBytes)->Arg(1)->Arg(100)->Arg(8192)->Arg(10000);
BENCHMARK(BM_BinaryOutAndBack)->Arg(1)->Arg(100)->Arg(8192)->Arg(10000);
BENCHMARK(BM_MemcpyJsonBytes)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK(BM_JsonOutAndBack)->Arg(1)->Arg(100)->Arg(10000);
