#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

// As timeInTurns below, for a measured side that times itself, leaving its own preparation out: it
// returns the seconds of its timed work, or a negative number when its request was refused.
template <class Measured, class Other>
void timeInTurnsSelfTimed(benchmark::State& state, Measured measured, Other other)
{
    for (auto _ : state) {
        bool const otherDone = other();
        double const seconds = measured();
        if (seconds < 0 || !otherDone) {
            state.SkipWithError("a request was refused");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations());
}

// Round trips whose sides are served by threads of their own, which the scheduler may treat apart:
// each iteration runs the other side once, untimed, then the measured side, timed on the wall clock,
// so that both meet the same spells of the neighbours' load a fraction of a millisecond apart. Each
// side returns false when its request was refused, which ends the benchmark with an error. Use with
// ->UseManualTime() and ->Apply(pairedRepetitions) on both benchmarks of the pair.
template <class Measured, class Other>
void timeInTurns(benchmark::State& state, Measured measured, Other other)
{
    timeInTurnsSelfTimed(
        state,
        [&] {
            auto const started = std::chrono::steady_clock::now();
            bool const done = measured();
            return done ? std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                        : -1.0;
        },
        other);
}

// One benchmark of a pair whose two sides are warmed up alike first, then timed in turns: `first`
// when firstMeasured, `second` otherwise, the other side run untimed between.
template <class First, class Second>
void timeOneOfPair(benchmark::State& state, bool firstMeasured, int warmUps, First first, Second second)
{
    for (int i = 0; i < warmUps; ++i) {
        first();
        second();
    }
    if (firstMeasured) {
        timeInTurns(state, first, second);
    } else {
        timeInTurns(state, second, first);
    }
}

// Many short repetitions, a thousand of a few milliseconds each.
inline void pairedRepetitions(benchmark::internal::Benchmark* benchmark)
{
    benchmark->UseManualTime()->MinTime(0.002)->Repetitions(1000)->DisplayAggregatesOnly(true);
}

} // namespace bench
