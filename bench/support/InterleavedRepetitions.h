#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// A hot path and its baseline in interleaved repetitions, each read at its fastest by the table: a
// spell of load that falls on one side's only run no longer decides their ratio. Use with ->Apply.
inline void interleavedRepetitions(benchmark::internal::Benchmark* benchmark)
{
    benchmark->MinTime(0.1)->Repetitions(8)->DisplayAggregatesOnly(true);
}

} // namespace bench
