// The channel round trip (a command with 16 payload bytes, its callback, the reply, SepOk) over two
// channels on their own command tasks joined by in-memory serial links, beside a condition-variable
// ping-pong that makes the same hand-overs. The round trip passes between three threads by design: the
// caller's frame is dispatched on B's command task, B's reply on A's, which wakes the caller. The
// baseline passes a turn round three threads: two asleep on basekit's event, as the round trip finds
// the command tasks' workers once their brief look is over, and the caller looking for the turn, then
// sleeping on basekit's semaphore, as sendAndWait does. The workers may still catch a post while they
// look, so the round trip can come in below its baseline. Goal: the round trip at most 3x the ring.
// Both repeat: on a shared machine each hand-over may wait for a core, and the threads land on other
// cores from one repetition to the next, which on a virtual machine changes a wake-up's cost several
// times over; the medians of fifteen interleaved repetitions of each are compared.
#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"
#include "Mal/Mal_Tsk/MAL_TSK_CommandTask.h"
#include "Mal/Mal_Uti/MAL_HAL_ReaderConnection.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Sep/SEP_Channel.h"
#include "Sep/SEP_Command.h"

#include "HandOverRing.h"

#include <benchmark/benchmark.h>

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
    state.SetLabel("baseline=BM_BaselineHandOverRing goal=3 judged=median");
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
    state.SetLabel("baseline=BM_BaselineHandOverRing goal=3 judged=median");
    a.finish();
    b.finish();
}
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime()->MinTime(0.3)->Repetitions(15)->DisplayAggregatesOnly(true);

// The same three hand-overs with no other work: the caller gives the turn to a thread standing for B's
// command task, that one to one standing for A's, and that one back to the caller.
void BM_BaselineHandOverRing(benchmark::State& state)
{
    bench::HandOverRingC ring({bench::c_oWorkerWait, bench::c_oWorkerWait}, bench::c_oReplyWait);
    for (auto _ : state) {
        ring.roundTrip();
    }
}
BENCHMARK(BM_BaselineHandOverRing)->UseRealTime()->MinTime(0.3)->Repetitions(15)->DisplayAggregatesOnly(true);

} // namespace
