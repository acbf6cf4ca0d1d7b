// The command task's post-to-execute path beside a plain mutex-guarded queue with one worker thread,
// so the figures read as a ratio on a noisy machine. Throughput is read on the median of many short
// interleaved repetitions.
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
// A repetition: some tens of batches (a batch of four posters takes 3 to 6 ms).
constexpr double c_dThroughputRun = 0.1;
constexpr int c_iThroughputRuns = 30;

template <typename Post> void runBatches(benchmark::State& state, int posters, Post post)
{
    // On a line of its own: the worker's increments would otherwise take away from the posters the line
    // of whatever shares it (the posting function), for every item.
    alignas(64) std::atomic<int> ran{0};
    for (auto _ : state) {
        ran.store(0);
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
    state.SetItemsProcessed(state.iterations() * posters * c_iBatch);
}

void BM_Throughput_CommandTask(benchmark::State& state)
{
    state.SetLabel("baseline=BM_Throughput_PlainQueue/" + std::to_string(state.range(0)) +
                   " goal=1.5 judged=median");
    const int posters = static_cast<int>(state.range(0));
    BSS::TSK::CommandTaskC task(0, "BenchThroughput", posters * c_iBatch + 1, 550, false);
    task.start(0);
    runBatches(state, posters, [&](const boost::function<void()>& fn) {
        while (task.requestExecution(fn) != RC_OK) {
        }
    });
    task.stop(0);
    task.waitForStop(-1);
}
// Many short repetitions of both, interleaved, read on their medians: nine of half a second let a spell
// of load on the four posters' side set the ratio (1.83, then 0.96 quiet), and the fastest of thirty
// short ones is whichever batch met a quiet spell (1.53 for one poster once, its baseline's fastest
// repetition 229 us beside a next one of 371); their medians gave 0.59 to 0.97 in six runs at load 15
// to 24.
BENCHMARK(BM_Throughput_CommandTask)
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->MinTime(c_dThroughputRun)
    ->Repetitions(c_iThroughputRuns)
    ->DisplayAggregatesOnly(true);

void BM_Throughput_PlainQueue(benchmark::State& state)
{
    const int posters = static_cast<int>(state.range(0));
    PlainQueue queue;
    runBatches(state, posters, [&](const std::function<void()>& fn) { queue.post(fn); });
}
BENCHMARK(BM_Throughput_PlainQueue)
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->MinTime(c_dThroughputRun)
    ->Repetitions(c_iThroughputRuns)
    ->DisplayAggregatesOnly(true);

} // namespace
