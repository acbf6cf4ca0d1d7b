#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

// Round trips whose sides are served by threads of their own, which the scheduler may treat apart:
// each iteration runs the other side once, untimed, then the measured side, timed on the wall clock,
// so that both meet the same spells of the neighbours' load a fraction of a millisecond apart. Each
// side returns false when its request was refused, which ends the benchmark with an error. Use with
// ->UseManualTime() and ->Apply(pairedRepetitions) on both benchmarks of the pair.
template <class Measured, class Other>
void timeInTurns(benchmark::State& state, Measured measured, Other other)
{
    for (auto _ : state) {
        bool const otherDone = other();
        auto const started = std::chrono::steady_clock::now();
        bool const done = measured();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!done || !otherDone) {
            state.SkipWithError("a request was refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Many short repetitions, a thousand of a few milliseconds each.
inline void pairedRepetitions(benchmark::internal::Benchmark* benchmark)
{
    benchmark->UseManualTime()->MinTime(0.002)->Repetitions(1000)->DisplayAggregatesOnly(true);
}

} // namespace bench
