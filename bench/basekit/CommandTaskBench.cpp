// The command task's post-to-execute path beside a plain mutex-and-condition-variable queue with one
// worker thread, so the figures read as a ratio on a noisy machine. Threads land on other cores from
// one repetition to the next: each ratio is taken on the fastest of five.
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"

#include <benchmark/benchmark.h>

#include <string>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The baseline: one worker draining a deque of callables under one mutex.
class PlainQueue
{
public:
    PlainQueue() : m_worker([this] { run(); }) {}
    ~PlainQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_condition.notify_one();
        m_worker.join();
    }
    void post(std::function<void()> fn)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(fn));
        }
        m_condition.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_condition.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty()) {
                return;
            }
            std::function<void()> fn = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::thread m_worker;
};

// Waits for one posted item to have run, spinning (the latency measured is the hand-over, not a wake-up
// of the measuring thread).
void awaitDone(std::atomic<bool>& done)
{
    while (!done.load(std::memory_order_acquire)) {
    }
    done.store(false, std::memory_order_relaxed);
}

void BM_Latency_CommandTask(benchmark::State& state)
{
    state.SetLabel("baseline=BM_Latency_PlainQueue goal=1.5");
    BSS::TSK::CommandTaskC task(0, "BenchLatency", 96, 550, false);
    task.start(0);
    std::atomic<bool> done{false};
    for (auto _ : state) {
        task.requestExecution([&] { done.store(true, std::memory_order_release); });
        awaitDone(done);
    }
    task.stop(0);
    task.waitForStop(-1);
}
BENCHMARK(BM_Latency_CommandTask)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_Latency_PlainQueue(benchmark::State& state)
{
    PlainQueue queue;
    std::atomic<bool> done{false};
    for (auto _ : state) {
        queue.post([&] { done.store(true, std::memory_order_release); });
        awaitDone(done);
    }
}
BENCHMARK(BM_Latency_PlainQueue)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

// Throughput: each of the posting threads posts a batch; the batch counts once every item has run.
constexpr int c_iBatch = 2000;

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
    state.SetLabel("baseline=BM_Throughput_PlainQueue/" + std::to_string(state.range(0)) + " goal=1.5");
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
BENCHMARK(BM_Throughput_CommandTask)
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Repetitions(5)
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
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

} // namespace
