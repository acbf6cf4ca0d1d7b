#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// A hot path and its baseline in interleaved repetitions, each read at its fastest by the table: a
// spell of load that falls on one side's only run no longer decides their ratio. Use with ->Apply.
inline void interleavedRepetitions(benchmark::internal::Benchmark* benchmark)
{
    benchmark->MinTime(0.1)->Repetitions(8)->DisplayAggregatesOnly(true);
}

// As above in more and shorter slices, for code whose time a neighbour's load on the processor changes
// several times over (a walk over records spread on the heap, a chain of virtual steps and stream
// calls): each side meets a quiet slice more surely.
inline void manyShortRepetitions(benchmark::internal::Benchmark* benchmark)
{
    benchmark->MinTime(0.05)->Repetitions(20)->DisplayAggregatesOnly(true);
}

} // namespace bench
