#include "edm/EdmScan.h"
#include "tavdevsim/CaptureDmaModel.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using tavdevsim::CaptureDmaModel;
using tgx::Edm;

constexpr unsigned c_pieces = 256;
constexpr unsigned c_piece = 0x10000;
constexpr std::size_t c_bytes = std::size_t{c_pieces} * c_piece;
constexpr std::int64_t c_items = c_bytes / 8;
// A producer's measurement is 1024 buffers (64 MiB, one ring's worth, some 10 s of a dual front-end
// scan): a scan on the board is a long run, and the per-run cost the acquisition must pay (the 16
// capture buffers mapped and unmapped, under mlockall) falls on it as once per scan. The distance
// conversion and its copy baseline pass as often over their 16 MiB, so that all three time the same
// items; 16 MiB stays the conversion's size, as cache-resident as a piece the capture has just written.
constexpr unsigned c_passes = 4;
// The host's load stretches a measurement twofold from one run to the next, the producer's three
// threads more often than one: the producer, the conversion and its copy baseline each run as many
// short repetitions (one or two measurements each), read on the fastest, so that each side has quiet
// spells to be read in.
constexpr double c_shortRun = 0.05;
constexpr int c_runs = 40;

// The scan acquisition on a simulated board, its log held to warnings.
struct Bench
{
    Bench() { logger.setConfigMask(tgx::tavrinoLogger::WARN | tgx::tavrinoLogger::ERROR); }
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"edmbench"};
};

// The conversion state of one measurement, reset before each pass over the same stream.
struct Converter : tgx::EdmScan
{
    using tgx::EdmScan::EdmScan;
    void prepare(Edm::DataMode mode)
    {
        resetMeasureState(mode);
        setDoConsistencyCheck(true, false);
        m_rawData.clear();
    }
};

// 16 MiB of the FPGA's stream, as the capture writes it.
std::vector<std::uint8_t> capturedStream(CaptureDmaModel::Content content)
{
    CaptureDmaModel::Stream stream;
    stream.content = content;
    CaptureDmaModel::Generator generator(stream);
    std::vector<std::uint8_t> bytes(c_bytes);
    for (std::size_t at = 0; at < c_bytes; at += 8) {
        const std::uint64_t item = generator.next();
        std::memcpy(&bytes[at], &item, 8);
    }
    return bytes;
}

void convert(benchmark::State& state, CaptureDmaModel::Content content, Edm::DataMode mode)
{
    Bench bench;
    Converter scan(bench.logger);
    const auto pristine = capturedStream(content);
    std::vector<std::uint8_t> work(c_bytes);
    for (auto _ : state) {
        for (unsigned pass = 0; pass < c_passes; ++pass) {
            state.PauseTiming();
            std::memcpy(work.data(), pristine.data(), c_bytes);
            scan.prepare(mode);
            state.ResumeTiming();
            for (unsigned p = 0; p < c_pieces; ++p) {
                std::uint8_t* piece = work.data() + std::size_t{p} * c_piece;
                if (mode == Edm::DistanceOnly) {
                    scan.onScanDataAvailable(piece, c_piece);
                } else {
                    scan.onRawScanDataAvailable(piece, c_piece);
                }
                scan.clearDataQueue();
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * c_passes * static_cast<std::int64_t>(c_bytes));
    state.SetItemsProcessed(state.iterations() * c_passes * c_items);
}

void BM_CapturedMemcpy(benchmark::State& state)
{
    const auto source = capturedStream(CaptureDmaModel::Content::Distance);
    std::vector<std::uint8_t> target(c_bytes);
    for (auto _ : state) {
        for (unsigned pass = 0; pass < c_passes; ++pass) {
            for (unsigned p = 0; p < c_pieces; ++p) {
                std::memcpy(target.data() + std::size_t{p} * c_piece,
                            source.data() + std::size_t{p} * c_piece, c_piece);
            }
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * c_passes * static_cast<std::int64_t>(c_bytes));
}
BENCHMARK(BM_CapturedMemcpy)
    ->MinTime(c_shortRun)
    ->Repetitions(c_runs)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_DistanceConversion(benchmark::State& state)
{
    state.SetLabel("baseline=BM_CapturedMemcpy goal=3");
    convert(state, CaptureDmaModel::Content::Distance, Edm::DistanceOnly);
}
BENCHMARK(BM_DistanceConversion)
    ->MinTime(c_shortRun)
    ->Repetitions(c_runs)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_RawParsing(benchmark::State& state)
{
    state.SetLabel(
        "report: raw headers decoded and checked, beside BM_CapturedMemcpy; no goal is set for it");
    convert(state, CaptureDmaModel::Content::Raw, Edm::RawOnly);
}
BENCHMARK(BM_RawParsing)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MixedParsing(benchmark::State& state)
{
    state.SetLabel(
        "report: mixed headers and distance items, beside BM_CapturedMemcpy; no goal is set for it");
    convert(state, CaptureDmaModel::Content::Mixed, Edm::RawAndDistance);
}
BENCHMARK(BM_MixedParsing)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A whole measurement of as many buffers as BM_DistanceConversion converts alone: capture model
// unthrottled, capture thread, ring, real-time producer and a consumer that takes every chunk. At least
// half the conversion's rate. Its length: see c_passes.
// Read on the medians of both: the conversion alone takes 27 ms when the shared cache is left to it and
// twice that when neighbours fill it, the producer likewise, and their fastest repetitions compare
// which side met the rarer quiet spell (1.37 to 2.04 at load 10 to 22), their medians the same
// neighbours (1.15 to 1.29 in three runs at load 21).
void BM_Producer(benchmark::State& state)
{
    state.SetLabel("baseline=BM_DistanceConversion goal=2 judged=median");
    // The acquisition binds its calling thread (the capture thread) to CPU 1: the binding is given
    // back at the end, so that the benchmarks run after this one are not held to one CPU.
    cpu_set_t binding;
    CPU_ZERO(&binding);
    const bool bound = sched_getaffinity(0, sizeof binding, &binding) == 0;
    Bench bench;
    auto capture = std::make_shared<CaptureDmaModel>();
    bench.board.addCharDevice("/dev/rangedma0", capture);
    tgx::EdmScan scan(bench.logger);
    if (!scan.initTransfer(false)) {
        state.SkipWithError("initTransfer failed (real time needs root)");
        if (bound) {
            sched_setaffinity(0, sizeof binding, &binding);
        }
        return;
    }
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        while (!done.load()) {
            benchmark::DoNotOptimize(scan.waitForData());
        }
    });
    for (auto _ : state) {
        // The argument's buffers of 8192 items: the leading time record and the measurements after it.
        if (!scan.startMeasure(static_cast<int>(state.range(0) * 8192 - 1), Edm::Nimbra1,
                               Edm::DistanceOnly) ||
            scan.getRunState() != tgx::EdmScan::Finished) {
            state.SkipWithError("measurement failed");
            break;
        }
    }
    done.store(true);
    consumer.join();
    scan.terminate();
    if (bound) {
        sched_setaffinity(0, sizeof binding, &binding);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 8192);
}
BENCHMARK(BM_Producer)
    ->Arg(c_passes* c_pieces)
    ->MinTime(c_shortRun)
    ->Repetitions(c_runs)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
