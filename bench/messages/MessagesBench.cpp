// A full sequence record, as the data directory writes and reads it, each beside the same work by hand:
// reading beside a hand-written reader of the wire format that decodes every field of the same bytes
// into plain storage, writing beside a hand-written writer that works out the lengths of the nested
// records and writes every field of the same record, held as plain fields, into a string. The memcpy
// of the bytes is reported as the floor of both. A neighbour's load changes the library's time several
// times over (one read took 16 to 35 us within one run), the hand-written side's far less: every
// benchmark runs in many short interleaved repetitions, read at its fastest.
#include "HandWireFormat.h"
#include "support/SampleRecords.h"

#include <InterleavedRepetitions.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using handwire::HandField;
using handwire::HandRecord;
using handwire::Shape;
using handwire::ShapeTable;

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
    state.SetLabel("report: the floor of reading and writing the record, a copy of its bytes");
    const std::string& bytes = sequenceBytes();
    std::vector<char> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpySequenceBytes)->Apply(bench::manyShortRepetitions);

void BM_SerializeSequence(benchmark::State& state)
{
    state.SetLabel("baseline=BM_HandSerializeSequence goal=3");
    const tavrino::app::SeqInfoMessage& record = sequence();
    std::string out;
    for (auto _ : state) {
        record.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_SerializeSequence)->Apply(bench::manyShortRepetitions);

void BM_ParseSequence(benchmark::State& state)
{
    state.SetLabel("baseline=BM_HandParseSequence goal=3");
    const std::string& bytes = sequenceBytes();
    tavrino::app::SeqInfoMessage record;
    for (auto _ : state) {
        bool ok = record.ParseFromString(bytes);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseSequence)->Apply(bench::manyShortRepetitions);

void BM_HandParseSequence(benchmark::State& state)
{
    const std::string& bytes = sequenceBytes();
    ShapeTable shapes;
    const Shape& shape = *shapes.of(tavrino::app::SeqInfoMessage::descriptor());
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    HandRecord record;
    // Every byte must be understood, else this would time a reader that gave up early.
    if (!handwire::handParse(shape, begin, begin + bytes.size(), record) || record.numbers.empty() ||
        record.usedTexts == 0) {
        state.SkipWithError("the hand-written reader does not read the record");
        return;
    }
    for (auto _ : state) {
        record.numbers.clear();
        record.usedTexts = 0;
        bool ok = handwire::handParse(shape, begin, begin + bytes.size(), record);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(record.numbers.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_HandParseSequence)->Apply(bench::manyShortRepetitions);

void BM_HandSerializeSequence(benchmark::State& state)
{
    const std::string& bytes = sequenceBytes();
    ShapeTable shapes;
    const Shape& shape = *shapes.of(tavrino::app::SeqInfoMessage::descriptor());
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    std::vector<HandField> record;
    std::string out;
    const auto write = [&] {
        out.resize(handwire::recordSize(record));
        handwire::writeFields(record, reinterpret_cast<unsigned char*>(&out[0]));
    };
    // The writer must give back the very bytes the library wrote, else it would time other work.
    if (!handwire::buildFields(shape, begin, begin + bytes.size(), record) || (write(), out != bytes)) {
        state.SkipWithError("the hand-written writer does not write the record");
        return;
    }
    for (auto _ : state) {
        write();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_HandSerializeSequence)->Apply(bench::manyShortRepetitions);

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
BENCHMARK(BM_ParseSequenceIntoFreshRecord)->Apply(bench::manyShortRepetitions);

} // namespace
