// The command task's post-to-execute path beside a plain mutex-guarded queue with one worker thread,
// so the figures read as a ratio on a noisy machine. Throughput is read on the median of many short
// repetitions, both queues timed in turns.
// Latency is measured twice, with both workers waiting the same way (a few microseconds of looking for
// the next post, then sleeping on the same basekit event): posted to a busy worker (the next post
// follows at once, so it is taken while the worker still looks) and to an idle one (the worker has gone
// to sleep, so the post pays for a wake-up). Both latency pairs are read on the medians of many short
// repetitions: a busy post costs three times less when the scheduler puts poster and worker on one
// core's hyperthreads, and an idle post's wake-up swings several times over with where the worker
// lands on a loaded virtual machine, so the fastest repetition of each side compares that luck, not the
// code. (Pinning both to one fixed pair of CPUs was tried: on a loaded machine the pinned threads wait
// for the other processes on those CPUs.) Goal for each: at most 1.5x the plain queue.
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"
#include "Bss/Bss_Tsk/BSS_TSK_CpuRelax.h"
#include "Bss/Bss_Tsk/BSS_TSK_Event.h"

#include <TimedInTurns.h>
#include <benchmark/benchmark.h>

#include <string>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// As the command task's worker looks for a next post before it sleeps, and how long it sleeps at most.
constexpr auto c_oWorkerSpin = std::chrono::microseconds(5);
constexpr int c_iQueueTimeoutMs = 550;

// The baseline: one worker draining a deque of callables under one mutex. Its worker waits as the
// command task's must: it looks for a post for a few microseconds, then says it sleeps and sleeps on
// basekit's event (an interruption point, with the task's queue time-out), which a post sets only for a
// worker that said so.
class PlainQueue
{
public:
    PlainQueue() : m_worker([this] { run(); }) {}
    ~PlainQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop.store(true);
        }
        m_wakeUp.setEvent();
        m_worker.join();
    }
    void post(std::function<void()> fn)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(fn));
            m_queued.store(m_queue.size(), std::memory_order_release);
        }
        // Pairs with the worker's announce-then-look: either it sees the post or this sees it waiting.
        if (m_bWaiting.load() && m_bWaiting.exchange(false)) {
            m_wakeUp.setEvent();
        }
    }

private:
    void awaitPostBriefly()
    {
        const auto until = std::chrono::steady_clock::now() + c_oWorkerSpin;
        do {
            for (int i = 0; i < 16; ++i) {
                if (m_queued.load(std::memory_order_acquire) != 0) {
                    return;
                }
                BSS::TSK::cpuRelax();
            }
        } while (std::chrono::steady_clock::now() < until);
    }
    void awaitPost()
    {
        awaitPostBriefly();
        while (m_queued.load() == 0 && !m_stop.load()) {
            m_bWaiting.store(true);
            if (m_queued.load() != 0) {
                m_bWaiting.store(false);
                return;
            }
            m_wakeUp.waitNoException(c_iQueueTimeoutMs);
            m_bWaiting.store(false);
        }
    }
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_queue.empty() && !m_stop) {
                lock.unlock();
                awaitPost();
                lock.lock();
            }
            if (m_queue.empty()) {
                if (m_stop) {
                    return;
                }
                continue;
            }
            std::function<void()> fn = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued.store(m_queue.size(), std::memory_order_relaxed);
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    std::atomic<std::size_t> m_queued{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_bWaiting{false};
    BSS::TSK::EventC m_wakeUp{false, false};
    std::thread m_worker;
};

// Waits for one posted item to have run, spinning, on both sides alike (the latency measured is the
// hand-over, not a wake-up of the measuring thread).
void awaitDone(std::atomic<bool>& done)
{
    while (!done.load(std::memory_order_acquire)) {
    }
    done.store(false, std::memory_order_relaxed);
}

// Between timed posts to an idle worker: ten times the worker's few microseconds of looking, so it
// sleeps when the next post comes. Untimed, hence a fixed count of posts.
void letWorkerFallAsleep(benchmark::State& state)
{
    state.PauseTiming();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (std::chrono::steady_clock::now() < until) {
        BSS::TSK::cpuRelax();
    }
    state.ResumeTiming();
}

enum WorkerT { BUSY, IDLE };

// Posts of one repetition: a few tens of milliseconds to a busy worker, a hundred or so to an idle one.
constexpr int c_iBusyPosts = 20000;
constexpr int c_iIdlePosts = 1000;

template <typename Post> void measureLatency(benchmark::State& state, WorkerT worker, Post post)
{
    std::atomic<bool> done{false};
    for (auto _ : state) {
        post([&done] { done.store(true, std::memory_order_release); });
        awaitDone(done);
        if (worker == IDLE) {
            letWorkerFallAsleep(state);
        }
    }
}

void BM_Latency_CommandTask(benchmark::State& state, WorkerT worker)
{
    state.SetLabel(worker == IDLE
                       ? "baseline=BM_Latency_PlainQueue/idle/iterations:" + std::to_string(c_iIdlePosts) +
                             " goal=1.5 judged=median"
                       : "baseline=BM_Latency_PlainQueue/busy/iterations:" + std::to_string(c_iBusyPosts) +
                             " goal=1.5 judged=median");
    BSS::TSK::CommandTaskC task(0, "BenchLatency", 96, 550, false);
    task.start(0);
    measureLatency(state, worker, [&task](const boost::function<void()>& fn) { task.requestExecution(fn); });
    task.stop(0);
    task.waitForStop(-1);
}
BENCHMARK_CAPTURE(BM_Latency_CommandTask, busy, BUSY)
    ->UseRealTime()
    ->Iterations(c_iBusyPosts)
    ->Repetitions(25)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Latency_CommandTask, idle, IDLE)
    ->UseRealTime()
    ->Iterations(c_iIdlePosts)
    ->Repetitions(45)
    ->DisplayAggregatesOnly(true);

void BM_Latency_PlainQueue(benchmark::State& state, WorkerT worker)
{
    PlainQueue queue;
    measureLatency(state, worker, [&queue](std::function<void()> fn) { queue.post(std::move(fn)); });
}
BENCHMARK_CAPTURE(BM_Latency_PlainQueue, busy, BUSY)
    ->UseRealTime()
    ->Iterations(c_iBusyPosts)
    ->Repetitions(25)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Latency_PlainQueue, idle, IDLE)
    ->UseRealTime()
    ->Iterations(c_iIdlePosts)
    ->Repetitions(45)
    ->DisplayAggregatesOnly(true);

// Throughput: each of the posting threads posts a batch; the batch counts once every item has run. The
// plain queue's worker looks for posts before it sleeps, as the command task's does.
constexpr int c_iBatch = 2000;

template <typename Post> void runBatch(int posters, Post post)
{
    // On a line of its own: the worker's increments would otherwise take away from the posters the line
    // of whatever shares it (the posting function), for every item.
    alignas(64) std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < posters; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < c_iBatch; ++i) {
                post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    while (ran.load() < posters * c_iBatch) {
        std::this_thread::yield();
    }
}

// Read on their own repetitions, the two sides met the neighbours' load apart: nine of half a second
// let a spell of load on the four posters' side set the ratio (1.83, then 0.96 quiet), thirty short
// ones read on their medians spread from 0.35 to 1.29 beside a build and 1.18 to 1.59 quiet. Here both
// queues serve one benchmark and each iteration posts a batch to one, untimed, then to the other, timed,
// so that both meet the same spells. Beside a build at the default priority a batch took 80 us or
// 4 ms, as its worker found a free CPU or waited a time slice behind a neighbour (one poster's medians
// 0.58 to 2.94, its fastest once 17.6 as no repetition of one side was fast); at the priority
// scripts/bench gives where allowed, one poster's medians read 0.69 to 1.03 beside a build, four
// posters' 0.83 to 1.22, and 1.13 to 1.27 quiet.
void throughputInTurns(benchmark::State& state, bool commandTaskMeasured)
{
    const int posters = static_cast<int>(state.range(0));
    BSS::TSK::CommandTaskC task(0, "BenchThroughput", posters * c_iBatch + 1, 550, false);
    task.start(0);
    PlainQueue queue;
    const auto toTask = [&] {
        runBatch(posters, [&](const boost::function<void()>& fn) {
            while (task.requestExecution(fn) != RC_OK) {
            }
        });
        return true;
    };
    const auto toQueue = [&] {
        runBatch(posters, [&](const std::function<void()>& fn) { queue.post(fn); });
        return true;
    };
    bench::timeOneOfPair(state, commandTaskMeasured, 3, toTask, toQueue);
    state.SetItemsProcessed(state.iterations() * posters * c_iBatch);
    task.stop(0);
    task.waitForStop(-1);
}

// A repetition: some tens of batches on each side.
constexpr double c_dThroughputRun = 0.05;
constexpr int c_iThroughputRuns = 40;

void BM_Throughput_CommandTask(benchmark::State& state)
{
    state.SetLabel("baseline=BM_Throughput_PlainQueue/" + std::to_string(state.range(0)) +
                   " goal=1.5 judged=median");
    throughputInTurns(state, true);
}
BENCHMARK(BM_Throughput_CommandTask)
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->MinTime(c_dThroughputRun)
    ->Repetitions(c_iThroughputRuns)
    ->DisplayAggregatesOnly(true);

void BM_Throughput_PlainQueue(benchmark::State& state)
{
    throughputInTurns(state, false);
}
BENCHMARK(BM_Throughput_PlainQueue)
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->MinTime(c_dThroughputRun)
    ->Repetitions(c_iThroughputRuns)
    ->DisplayAggregatesOnly(true);

} // namespace
