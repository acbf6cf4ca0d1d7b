/*
 * Measures how fast a synthetic record stream is packed and unpacked, and relates both to a memcpy
 * of the same bytes. The stream and its packed form are each built once on first use and then
 * shared, so the benchmarks work on identical data. Packing and unpacking also keep their own
 * fastest iteration, which goes into the label as a multiple of the fastest memcpy, together with
 * the compression factor.
 */
#include "edm/NimbraCodec.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Packing and unpacking a stream as the front ends deliver it, beside a memcpy of the same bytes.
namespace {

using tgx::EDM::ChunkDataNimbra;

// 4 MiB of records: both front ends in turn at about 37 ticks on nearly the same point of a slowly moving
// surface with an edge now and then, noisy intensity, gain rarely changing, an absolute time every 64 KiB.
const std::vector<ChunkDataNimbra>& stream()
{
    static const std::vector<ChunkDataNimbra> records = [] {
        // The fixed seed gives the same records in every run, so times and compression factor stay
        // comparable between runs.
        std::mt19937 random(7);
        std::vector<ChunkDataNimbra> out;
        const std::size_t count = (4u << 20) / sizeof(ChunkDataNimbra);
        std::uint64_t time = 1000000;
        int surface = 200000;
        int brightness = 1800;
        unsigned gain = 1;
        for (std::size_t i = 0; i < count; ++i) {
            // True at i = 0 as well, so the stream opens with an absolute time. That record takes
            // the slot of a measurement, which keeps the total at count.
            if (i % ((64u << 10) / sizeof(ChunkDataNimbra)) == 0) {
                out.push_back(ChunkDataNimbra::absoluteTime(time));
                continue;
            }
            const unsigned fe = i & 1;
            time += 36 + random() % 3;
            // The cast comes before the subtraction because random() is unsigned: a draw of 5 must
            // give a step of -15, not a huge wrapped value.
            surface += static_cast<int>(random() % 41) - 20;
            if (random() % 500 == 0) {
                surface += static_cast<int>(random() % 20001) - 10000;
            }
            // The margin of 1000 leaves room for the offset and noise added below, at most 27
            // together, so tau stays above 0 and below 0x7FFFF.
            surface = std::min(std::max(surface, 1000), 0x7FFFF - 1000);
            brightness = std::min(std::max(brightness + static_cast<int>(random() % 41) - 20, 200), 3900);
            // The two front ends see nearly the same point, each with its own offset and noise.
            const int tau = surface + (fe ? 12 : -12) + static_cast<int>(random() % 31) - 15;
            const int intensity = brightness + static_cast<int>(random() % 161) - 80;
            if (random() % 5000 == 0) {
                gain = random() % 4;
            }
            // Only the low 12 bits of the time go in, so the field wraps every 4096 ticks, about
            // every 110 records at 37 ticks each.
            out.push_back(ChunkDataNimbra::measurement(time & 0xFFF, gain, fe, intensity, tau, 0));
        }
        return out;
    }();
    return records;
}

unsigned streamBytes()
{
    return static_cast<unsigned>(stream().size() * sizeof(ChunkDataNimbra));
}

const std::vector<std::uint8_t>& packedStream()
{
    static const std::vector<std::uint8_t> packed = [] {
        std::vector<std::uint8_t> out(streamBytes());
        // Cut to the length Compress returns, so size() is the packed length that the label and
        // the unpacking rely on.
        out.resize(tgx::EDM::Compress(stream().data(), streamBytes(), out.data()));
        return out;
    }();
    return packed;
}

// The time of one memcpy of the stream, the fastest of a few, for the ratio in the label.
double memcpySeconds()
{
    std::vector<std::uint8_t> out(streamBytes());
    // Starts above any real duration, so the first pass always replaces it.
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(out.data(), stream().data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

std::string label(const char* what, double seconds)
{
    char text[200];
    // With a best time of 8 ms and a memcpy of 0.4 ms the label reads 20.0x; 4 MiB packed into 1
    // MiB would read 2 decimals as 4.00.
    std::snprintf(text, sizeof text,
                  "report: %s %.1fx the time of a memcpy of the stream, compression factor %.2f", what,
                  seconds / memcpySeconds(), double(streamBytes()) / double(packedStream().size()));
    return text;
}

void BM_PackRecordStream(benchmark::State& state)
{
    // Sizing the buffer also builds the stream, which keeps its generation out of the timed loop.
    std::vector<std::uint8_t> out(streamBytes());
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(tgx::EDM::Compress(stream().data(), streamBytes(), out.data()));
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * streamBytes());
    state.SetLabel(label("packing takes", best));
}
BENCHMARK(BM_PackRecordStream)->Unit(benchmark::kMillisecond);

void BM_UnpackRecordStream(benchmark::State& state)
{
    // Gives room for one record per two packed bytes plus one: 1,000,000 packed bytes give 500,001
    // records. The call also does the packing before timing starts.
    std::vector<ChunkDataNimbra> out(packedStream().size() / 2 + 1);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(tgx::EDM::Decompress(
            packedStream().data(), static_cast<unsigned>(packedStream().size()), out.data()));
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Counts the unpacked bytes, not the packed input, so the rate compares directly with those of
    // packing and memcpy.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * streamBytes());
    state.SetLabel(label("unpacking takes", best));
}
BENCHMARK(BM_UnpackRecordStream)->Unit(benchmark::kMillisecond);

void BM_MemcpyRecordStream(benchmark::State& state)
{
    std::vector<std::uint8_t> out(streamBytes());
    for (auto _ : state) {
        std::memcpy(out.data(), stream().data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * streamBytes());
    state.SetLabel("report: the floor beside which packing and unpacking are read, no goal of its own");
}
BENCHMARK(BM_MemcpyRecordStream)->Unit(benchmark::kMillisecond);

} // namespace
