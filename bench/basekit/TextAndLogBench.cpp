// The logging and string hot paths beside their baselines: a disabled log call beside the integer
// comparison it should cost, a written line beside snprintf of the same text, a StringC copy beside a
// std::wstring copy. A compare takes well under a nanosecond, below what one iteration can time
// steadily: the disabled calls and their baseline each time a batch.
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogConsumer.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Dbg/BSS_DBG_DbgLogMgr.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include <InterleavedRepetitions.h>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <cstdio>
#include <string>

namespace {

class NullConsumer : public BSS::DBG::DbgLogConsumerC
{
public:
    NullConsumer() { m_eTimeStamp = BSS::DBG::TS_NONE; }
    void write(const char* line, BSS::DBG::ErrorLevelsT) override { benchmark::DoNotOptimize(line); }
    std::string getName() const override { return "bench-null"; }
    bool isRemovable() override { return false; }
};

BSS::DBG::DbgLogFileC& disabledLogger()
{
    static BSS::DBG::DbgLogFileC log("bench-disabled");
    return log;
}

BSS::DBG::DbgLogFileC& enabledLogger()
{
    static BSS::DBG::DbgLogFileC log("bench-enabled");
    static const bool routed = [] {
        BSS::DBG::DbgLogMgrC* mgr = BSS::DBG::DbgLogMgrC::getInstance();
        mgr->injectConsumer(boost::make_shared<NullConsumer>());
        mgr->addRule("bench-enabled", BSS::DBG::LEVEL_ALL, "bench-null");
        return true;
    }();
    (void)routed;
    return log;
}

constexpr int c_iCompareBatch = 256;

void DisabledLogCall(benchmark::State& state)
{
    state.SetLabel("baseline=Baseline_ThresholdCompare goal=15");
    BSS::DBG::DbgLogFileC& log = disabledLogger();
    int i = 0;
    for (auto _ : state) {
        for (int k = 0; k < c_iCompareBatch; ++k) {
            log.logPrintf(BSS::DBG::LEVEL_FINE, "value %d\n", ++i);
        }
    }
    state.SetItemsProcessed(state.iterations() * c_iCompareBatch);
}
BENCHMARK(DisabledLogCall)->Apply(bench::manyShortRepetitions);

// The level tested at the call site: goal within 2x of the plain comparison below.
void DisabledLogMacro(benchmark::State& state)
{
    BSS::DBG::DbgLogFileC& log = disabledLogger();
    int i = 0;
    for (auto _ : state) {
        for (int k = 0; k < c_iCompareBatch; ++k) {
            BSS_DBG_LOG_PRINTF(log, BSS::DBG::LEVEL_FINE, "value %d\n", ++i);
        }
    }
    state.SetItemsProcessed(state.iterations() * c_iCompareBatch);
    state.SetLabel("baseline=Baseline_ThresholdCompare goal=2");
}
BENCHMARK(DisabledLogMacro)->Apply(bench::manyShortRepetitions);

// The threshold is read anew for each compare, as the logger reads its cached one.
void Baseline_ThresholdCompare(benchmark::State& state)
{
    volatile int threshold = 8;
    int level = 3;
    for (auto _ : state) {
        for (int k = 0; k < c_iCompareBatch; ++k) {
            benchmark::DoNotOptimize(level >= threshold);
        }
    }
    state.SetItemsProcessed(state.iterations() * c_iCompareBatch);
}
BENCHMARK(Baseline_ThresholdCompare)->Apply(bench::manyShortRepetitions);

void WrittenLogLine(benchmark::State& state)
{
    state.SetLabel("baseline=Baseline_Snprintf goal=4");
    BSS::DBG::DbgLogFileC& log = enabledLogger();
    int i = 0;
    for (auto _ : state) {
        log.logPrintf(BSS::DBG::LEVEL_FINE, "value %d of %s\n", ++i, "the bench");
    }
}
BENCHMARK(WrittenLogLine)->Apply(bench::manyShortRepetitions);

void Baseline_Snprintf(benchmark::State& state)
{
    static char buffer[4096];
    int i = 0;
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "value %d of %s\n", ++i, "the bench");
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(Baseline_Snprintf)->Apply(bench::manyShortRepetitions);

const std::wstring kText(100, L'x');

void StringCCopy(benchmark::State& state)
{
    state.SetLabel("baseline=Baseline_WstringCopy goal=2");
    const StringC source(kText);
    for (auto _ : state) {
        StringC copy(source);
        benchmark::DoNotOptimize(copy.Getpcs());
    }
}
BENCHMARK(StringCCopy)->Apply(bench::manyShortRepetitions);

void Baseline_WstringCopy(benchmark::State& state)
{
    for (auto _ : state) {
        std::wstring copy(kText);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(Baseline_WstringCopy)->Apply(bench::manyShortRepetitions);

} // namespace
