#pragma once
// Objects that a benchmark keeps for all its repetitions (a connection, a connector), made on first use.
// They are released newest first by the program's main once every benchmark ran, while everything they
// use still stands: left to the exit handlers, they would go after parts of the libraries they use.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

namespace bench {

inline std::vector<std::shared_ptr<void>>& keptObjects()
{
    static std::vector<std::shared_ptr<void>> objects;
    return objects;
}

template <class T, class... Args> T& keep(Args&&... args)
{
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    keptObjects().push_back(object);
    return *object;
}

// The main of a program whose benchmarks keep objects.
inline int runAndRelease(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    while (!keptObjects().empty()) {
        keptObjects().pop_back();
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
