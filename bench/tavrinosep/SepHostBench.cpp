#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Sep/SEP_BinaryCoder.h"
#include "Sep/SEP_Command.h"
#include "tavdevsim/SepSlave.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"
#include "tavrinosep/GpioActivator.h"
#include "tavrinosep/SepHost.h"

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const unsigned char c_payload[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

bool echo(const tavdevsim::SepSlave::Message& request, Bytes& reply)
{
    reply = request.payload;
    return true;
}

// Command round trips through the host on the board's bus 0 at 0x20, paced by GPIO 504.
void BM_SepHostRoundTrip(benchmark::State& state)
{
    state.SetLabel("baseline=BM_BaselineFramerRoundTrip goal=3");
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope(board);
    tgx::TavrinoLogger logger("sepbench");
    auto slave = std::make_shared<tavdevsim::SepSlave>();
    slave->onCommand(1, echo);
    board.addI2cSlave(0, 0x20, slave);
    tgx::tavrinosep::GpioActivator activator(logger, 504, tgx::Gpio::Rising);
    tgx::tavrinosep::SepHost host("SepBenchHost", logger, tgx::SystemI2C::Bus0, 0x20, activator, nullptr);
    std::thread poller([&] { host.run(); });
    for (auto _ : state) {
        SEP::CommandC command(1, host.getChannel(), nullptr);
        command.writeBuffer(c_payload, sizeof c_payload);
        if (command.sendAndWait(5000) != SEP::SepOk) {
            state.SkipWithError("no reply");
            break;
        }
    }
    host.cancel();
    poller.join();
}
BENCHMARK(BM_SepHostRoundTrip)->UseRealTime();

// The same command frame fed straight to the slave's framer, its reply read back, in one thread.
void BM_BaselineFramerRoundTrip(benchmark::State& state)
{
    MAL::UTI::FixedSizeRingBufferC<1024> ring;
    SEP::BinaryCoderC coder(ring, ring);
    ring.startWriting();
    coder.writePreamble(1, SEP::MSG_TYPE_COMMAND, SEP::AddressC(), SEP::AddressC());
    coder.writeBuffer(c_payload, sizeof c_payload);
    coder.finalizeMessage();
    ring.endWriting();
    Bytes frame(static_cast<std::size_t>(ring.startReading()));
    ring.read(frame.data(), static_cast<unsigned>(frame.size()), true);
    ring.endReading();

    tavdevsim::SepSlave slave;
    slave.onCommand(1, echo);
    MAL::HAL::I2cFramerC& framer = slave.framer();
    Bytes reply(64);
    for (auto _ : state) {
        for (const auto byte : frame) {
            framer.addByte(byte);
        }
        if (framer.getNextByte() != 0x06) {
            state.SkipWithError("frame not stored");
            break;
        }
        slave.handleFramesNow();
        const unsigned length = framer.getNextByte() | (framer.getNextByte() << 8);
        for (unsigned i = 0; i < length && i < reply.size(); ++i) {
            reply[i] = framer.getNextByte();
        }
        framer.addByte(0x04);
        benchmark::DoNotOptimize(reply.data());
    }
}
BENCHMARK(BM_BaselineFramerRoundTrip)->UseRealTime();

} // namespace
