// The channel round trip (a command with 16 payload bytes, its callback, the reply, SepOk) over two
// channels on their own command tasks joined by in-memory serial links, beside a ping-pong of two threads
// over a mutex and a condition variable. Goal: the round trip at most 3x the ping-pong. Both repeat: the
// round trip hands over between three threads, and on a shared machine each hand-over may wait for a
// core; the fastest repetition of each is compared.
#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"
#include "Mal/Mal_Tsk/MAL_TSK_CommandTask.h"
#include "Mal/Mal_Uti/MAL_HAL_ReaderConnection.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Sep/SEP_Channel.h"
#include "Sep/SEP_Command.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class MemoryWire : public BSS::BIO::WriterC
{
public:
    explicit MemoryWire(BSS::BIO::ReaderC& peer) : m_roPeer(peer) {}
    int write(const unsigned char* data, unsigned short length) override
    {
        m_roPeer.handleToConsumers(data, length);
        return 0;
    }

private:
    BSS::BIO::ReaderC& m_roPeer;
};

struct Peer
{
    Peer(const char* name, BSS::BIO::WriterC& out, BSS::BIO::ReaderC& in)
        : task(0, name, 96, 550, false), adapter(task), channel(transmit, receive, &adapter),
          link(out, in, transmit, receive)
    {
        task.start(0);
        link.init(0);
    }
    void finish()
    {
        task.stop(0);
        task.waitForStop(-1);
        link.cleanup(0);
    }
    MAL::UTI::FixedSizeRingBufferC<16384> transmit;
    MAL::UTI::FixedSizeRingBufferC<16384> receive;
    BSS::TSK::CommandTaskC task;
    MAL::TSK::CommandTaskAdapterC adapter;
    SEP::ChannelC channel;
    MAL::HAL::ReaderConnectionC link;
};

void BM_ChannelRoundTrip(benchmark::State& state)
{
    state.SetLabel("baseline=BM_BaselineThreadPingPong goal=3");
    BSS::BIO::ReaderC readerA, readerB;
    MemoryWire toB(readerB), toA(readerA);
    Peer a("BenchSepA", toB, readerA);
    Peer b("BenchSepB", toA, readerB);
    b.channel.addCommandCallback(1, [](SEP::ReceivedCommandC& command) {
        unsigned char payload[16];
        command.getReadLock().readBuffer(payload, 16);
        command.getReply().writeBuffer(payload, 16);
    });
    unsigned char payload[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        SEP::CommandC command(1, a.channel);
        command.writeBuffer(payload, 16);
        if (command.sendAndWait(5000) != SEP::SepOk) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.SetLabel("baseline=BM_BaselineThreadPingPong goal=3");
    a.finish();
    b.finish();
}
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_BaselineThreadPingPong(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable condition;
    int turn = 0; // 1: the other thread's turn, 2: ours again, -1: stop
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            condition.wait(lock, [&] { return turn == 1 || turn == -1; });
            if (turn == -1) {
                return;
            }
            turn = 2;
            condition.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        turn = 1;
        condition.notify_all();
        condition.wait(lock, [&] { return turn == 2; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        turn = -1;
    }
    condition.notify_all();
    other.join();
}
BENCHMARK(BM_BaselineThreadPingPong)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

} // namespace
