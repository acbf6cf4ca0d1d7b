#pragma once

#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "Mal/Mal_Tsk/MAL_TSK_CommandTask.h"
#include "Mal/Mal_Uti/MAL_HAL_ReaderConnection.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Sep/SEP_Channel.h"
#include "testsupport/RunningCommandTask.h"

#include <memory>
#include <string>

namespace zodudiv_test {

// Hands what is written to it to the peer reader, at once, in the writing thread.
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

// One SEP endpoint on its own command task behind an adapter, with its serial link.
struct ChannelPeer
{
    ChannelPeer(const std::string& name, BSS::BIO::WriterC& out, BSS::BIO::ReaderC& in, int queue)
        : task(name, queue), adapter(task.task()), channel(transmit, receive, &adapter),
          link(out, in, transmit, receive)
    {
        link.init(0);
    }
    ~ChannelPeer()
    {
        task.finish();
        link.cleanup(0);
    }
    MAL::UTI::FixedSizeRingBufferC<16384> transmit;
    MAL::UTI::FixedSizeRingBufferC<16384> receive;
    testsupport::RunningCommandTask task;
    MAL::TSK::CommandTaskAdapterC adapter;
    SEP::ChannelC channel;
    MAL::HAL::ReaderConnectionC link;
};

// Two endpoints joined by serial links over in-memory ports.
struct ChannelPair
{
    explicit ChannelPair(int queue = 96)
        : toB(readerB), toA(readerA), a("SepPeerA", toB, readerA, queue), b("SepPeerB", toA, readerB, queue)
    {
    }
    ~ChannelPair()
    {
        a.task.finish();
        b.task.finish();
    }
    BSS::BIO::ReaderC readerA, readerB;
    MemoryWire toB, toA;
    ChannelPeer a, b;
};

} // namespace zodudiv_test
