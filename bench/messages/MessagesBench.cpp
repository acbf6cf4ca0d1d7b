// A full sequence record, as the data directory writes and reads it, against copying its bytes.
#include "support/SampleRecords.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const tavrino::app::SeqInfoMessage& sequence()
{
    static const tavrino::app::SeqInfoMessage record = tavrino_messages_test::sampleSequence();
    return record;
}

const std::string& sequenceBytes()
{
    static const std::string bytes = sequence().SerializeAsString();
    return bytes;
}

void BM_MemcpySequenceBytes(benchmark::State& state)
{
    const std::string& bytes = sequenceBytes();
    std::vector<char> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpySequenceBytes);

void BM_SerializeSequence(benchmark::State& state)
{
    state.SetLabel("baseline=BM_MemcpySequenceBytes goal=80");
    const tavrino::app::SeqInfoMessage& record = sequence();
    std::string out;
    for (auto _ : state) {
        record.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_SerializeSequence);

void BM_ParseSequence(benchmark::State& state)
{
    state.SetLabel("baseline=BM_MemcpySequenceBytes goal=250");
    const std::string& bytes = sequenceBytes();
    tavrino::app::SeqInfoMessage record;
    for (auto _ : state) {
        bool ok = record.ParseFromString(bytes);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseSequence);

void BM_ParseSequenceIntoFreshRecord(benchmark::State& state)
{
    state.SetLabel("report: beside BM_ParseSequence, what a record made anew for each read costs");
    const std::string& bytes = sequenceBytes();
    for (auto _ : state) {
        tavrino::app::SeqInfoMessage record;
        bool ok = record.ParseFromString(bytes);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseSequenceIntoFreshRecord);

} // namespace
