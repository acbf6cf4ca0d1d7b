/*
 * Times a dump of DSV values that EdmMcu reads through a SepHost from a simulated I2C slave, once
 * with single and once with block reads. The host runs on a thread of its own while the
 * benchmark's thread asks for the dumps. Both benchmarks share one function and differ only in the
 * flag they pass.
 */
#include "edm/EdmMcu.h"
#include "tavdevsim/EdmMcuModel.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavrinosep/GpioActivator.h"
#include "tavrinosep/SepHost.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

// One DSV dump of 164 values over the simulated bus 0 at 0x20, as single or as block reads.
void dsvDump(benchmark::State& state, bool block)
{
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope(board);
    tgx::TavrinoLogger logger("edmbench");
    auto model = std::make_shared<tavdevsim::EdmMcuModel>();
    // The slave is attached before the host's thread starts, so the bus has its device from the
    // first transfer.
    board.addI2cSlave(0, 0x20, model);
    tgx::tavrinosep::GpioActivator activator(logger, 504, tgx::Gpio::Rising);
    tgx::tavrinosep::SepHost host("EdmBenchHost", logger, tgx::SystemI2C::Bus0, 0x20, activator, nullptr);
    std::thread poller([&] { host.run(); });
    {
        tgx::EdmMcu mcu(host, logger);
        std::atomic<bool> abort{false};
        std::vector<std::vector<std::int32_t>> dumps;
        for (auto _ : state) {
            if (!mcu.readDsvDumps(1, dumps, 1, block, false, false, abort)) {
                state.SkipWithError("dump failed");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * tgx::EdmMcu::c_dsvValues);
    }
    // Cancel has to come before join, which waits until run returns.
    host.cancel();
    poller.join();
}

void BM_DsvDumpSingleReads(benchmark::State& state)
{
    state.SetLabel("report: 164 single reads, beside BM_DsvDumpBlockReads; the firmware offers both forms");
    dsvDump(state, false);
}
BENCHMARK(BM_DsvDumpSingleReads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DsvDumpBlockReads(benchmark::State& state)
{
    // Two blocks of 64 cover only 128 of the 164 values, hence the third.
    state.SetLabel("report: 3 block reads of 64 values, beside BM_DsvDumpSingleReads");
    dsvDump(state, true);
}
BENCHMARK(BM_DsvDumpBlockReads)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
