#include "edm/EdmScan.h"
#include "tavdevsim/CaptureDmaModel.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"

#include <TimedInTurns.h>
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
// The host's load stretches a measurement twofold from one run to the next: every benchmark here runs
// many short repetitions (one or two measurements each), the conversion and its copy baseline read on
// the fastest, so that each side has quiet spells to be read in (the producer's pair: see below).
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

// One pass over the stream, piece by piece as the capture hands them over.
void convertPieces(Converter& scan, std::vector<std::uint8_t>& work, Edm::DataMode mode)
{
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
            convertPieces(scan, work, mode);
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

// The capture device of the board, attached before the acquisition opens it.
std::shared_ptr<CaptureDmaModel> attachedCapture(tavdevsim::SimBoard& board)
{
    auto capture = std::make_shared<CaptureDmaModel>();
    board.addCharDevice("/dev/rangedma0", capture);
    return capture;
}

// A whole measurement of as many buffers as BM_DistanceConversion converts alone: capture model
// unthrottled, capture thread, ring, real-time producer and consumers that take every chunk. At least
// 42 % of the conversion's rate. Its length: see c_passes.
// The producer's threads and the conversion alone meet the neighbours' load apart: read on their own
// repetitions, their medians gave 1.23 to 2.03 from run to run. Here they are timed in turns on one
// acquisition: each iteration runs one side untimed, then the other timed, so that both meet the same
// spells a few milliseconds apart, both on the capture's CPU. The goal has the margin of the pair's
// spread: on this host's processors the producer's conversion reads the ring another core has just
// written, the conversion alone a buffer in its own cache, and the pair read 1.55 to 1.57 quiet and
// 1.45 to 2.00 beside a build (load 10 to 17), where half the conversion's rate was missed by noise.
// With two consumers, at the priority scripts/bench gives, the lower quartiles spread from 2.01 to 2.46
// over five runs beside a build, the medians from 2.04 to 2.21: read on the medians.
constexpr int c_pairedRuns = 60;
// Beside a build even a real-time consumer, woken, waits for its CPU at times (seen: the queue at 250
// chunks, its consumer runnable and not run: this host's kernel does not preempt a neighbour's system
// call, and its virtual CPUs lose time to the host). A standby on another CPU looks every millisecond
// and takes what is queued; it does not wait on the queue, so each chunk still wakes one consumer at
// most (two waiting consumers made the producer wake one for nearly every chunk: 2.2 to 2.5).
constexpr auto c_standbyPeriod = std::chrono::milliseconds(1);

class ProducerPair
{
public:
    ProducerPair()
    {
        // The acquisition binds its calling thread (the capture thread) to CPU 1: the binding is given
        // back at the end, so that the benchmarks run after this one are not held to one CPU.
        CPU_ZERO(&m_binding);
        m_bound = sched_getaffinity(0, sizeof m_binding, &m_binding) == 0;
        m_ready = m_scan.initTransfer(false);
        if (m_ready) {
            m_niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            raisePriority();
            m_consumer = std::thread([this] {
                takeChunksPromptly();
                while (!m_done.load()) {
                    benchmark::DoNotOptimize(m_scan.waitForData());
                }
            });
            m_standby = std::thread([this] {
                takeChunksPromptly();
                while (!m_done.load()) {
                    std::this_thread::sleep_for(c_standbyPeriod);
                    while (!m_done.load() && m_scan.hasData()) {
                        benchmark::DoNotOptimize(m_scan.waitForData());
                    }
                }
            });
        }
    }

    ~ProducerPair()
    {
        if (m_ready) {
            m_done.store(true);
            m_consumer.join();
            m_standby.join();
            m_scan.terminate();
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), m_niceness);
        }
        if (m_bound) {
            sched_setaffinity(0, sizeof m_binding, &m_binding);
        }
    }

    ProducerPair(const ProducerPair&) = delete;
    ProducerPair& operator=(const ProducerPair&) = delete;

    bool ready() const { return m_ready; }

    // One measurement of c_passes x c_pieces buffers of 8192 items: the leading time record and the
    // measurements after it.
    bool measure()
    {
        return m_scan.startMeasure(static_cast<int>(c_passes * c_pieces * 8192 - 1), Edm::Nimbra1,
                                   Edm::DistanceOnly) &&
               m_scan.getRunState() == tgx::EdmScan::Finished;
    }

    // The conversion of as many items, its time alone: each pass starts from the stream as captured.
    double convert()
    {
        std::chrono::steady_clock::duration converting{};
        for (unsigned pass = 0; pass < c_passes; ++pass) {
            std::memcpy(m_work.data(), m_pristine.data(), c_bytes);
            m_converter.prepare(Edm::DistanceOnly);
            const auto started = std::chrono::steady_clock::now();
            convertPieces(m_converter, m_work, Edm::DistanceOnly);
            converting += std::chrono::steady_clock::now() - started;
        }
        return std::chrono::duration<double>(converting).count();
    }

private:
    // The capture thread, which converts in its turn too, gets the larger share of its CPU that the
    // capture model's thread has (a nice value, where allowed: root), so that a neighbour's build on
    // the capture's CPU holds up neither side of the pair.
    static void raisePriority() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10); }

    // The consumers stand for the program that stores the chunks: one held off its CPU for some 9 ms
    // lets the unthrottled producer fill the acquisition's queue of 500 chunks (seconds of the board's
    // stream), which ends the measurement and the producer. They run at the producer's real-time
    // priority (a wait between chunks), off the producer's and the capture's CPUs, where they would
    // take turns with them.
    static void takeChunksPromptly()
    {
        CaptureDmaModel::leaveAcquisitionCpus();
        sched_param param{};
        param.sched_priority = 1;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
            raisePriority();
        }
    }

    Bench m_bench;
    std::shared_ptr<CaptureDmaModel> m_capture = attachedCapture(m_bench.board);
    tgx::EdmScan m_scan{m_bench.logger};
    Converter m_converter{m_bench.logger};
    std::vector<std::uint8_t> m_pristine = capturedStream(CaptureDmaModel::Content::Distance);
    std::vector<std::uint8_t> m_work = std::vector<std::uint8_t>(c_bytes);
    cpu_set_t m_binding;
    bool m_bound = false;
    bool m_ready = false;
    int m_niceness = 0;
    std::atomic<bool> m_done{false};
    std::thread m_consumer;
    std::thread m_standby;
};

void producerInTurns(benchmark::State& state, bool producerMeasured)
{
    ProducerPair pair;
    if (!pair.ready()) {
        state.SkipWithError("initTransfer failed (real time needs root)");
        return;
    }
    if (producerMeasured) {
        bench::timeInTurns(
            state, [&] { return pair.measure(); }, [&] { return pair.convert() >= 0; });
    } else {
        bench::timeInTurnsSelfTimed(
            state, [&] { return pair.convert(); }, [&] { return pair.measure(); });
    }
    state.SetItemsProcessed(state.iterations() * c_passes * c_items);
}

void BM_ConversionBesideProducer(benchmark::State& state)
{
    producerInTurns(state, false);
}
BENCHMARK(BM_ConversionBesideProducer)
    ->MinTime(c_shortRun)
    ->Repetitions(c_pairedRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Producer(benchmark::State& state)
{
    state.SetLabel("baseline=BM_ConversionBesideProducer goal=2.4 judged=median");
    producerInTurns(state, true);
}
BENCHMARK(BM_Producer)
    ->MinTime(c_shortRun)
    ->Repetitions(c_pairedRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
