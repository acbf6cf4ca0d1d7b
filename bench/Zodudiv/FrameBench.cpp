// Encode and decode of a 64-byte binary frame through a ring buffer, beside the same frame written and
// read by hand: a memcpy and a CRC pass on each side (the sender computes the CRC, the receiver checks
// it). Goal: the frame path at most 5x the baseline. Both repeat and are
// read as their fastest repetition, so that a spell of load on the shared machine does not decide.
// Also reported, without a goal: the preamble scan of a 4096-byte message of start bytes, which is
// quadratic (one CRC per candidate start byte); the I2C link caps messages at 4096 bytes.
#include "Mal/Mal_Uti/MAL_UTI_Crc16.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "Sep/SEP_BinaryCoder.h"

#include <InterleavedRepetitions.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr unsigned int c_uiFieldBytes = 56; // 8 bytes of preamble: 64 bytes in all

void BM_FrameEncodeDecode(benchmark::State& state)
{
    state.SetLabel("baseline=BM_BaselineHandFrame goal=5");
    MAL::UTI::FixedSizeRingBufferC<16384> transmit;
    MAL::UTI::FixedSizeRingBufferC<16384> receive;
    SEP::BinaryCoderC writer(transmit, receive);
    SEP::BinaryCoderC reader(receive, transmit);
    unsigned char payload[c_uiFieldBytes];
    for (unsigned int i = 0; i < c_uiFieldBytes; ++i) {
        payload[i] = static_cast<unsigned char>(i);
    }
    unsigned char out[c_uiFieldBytes];
    for (auto _ : state) {
        {
            MAL::UTI::RingBufferWriteLockC guard(transmit);
            writer.writePreamble(7, SEP::MSG_TYPE_COMMAND, SEP::AddressC(), SEP::AddressC());
            writer.writeBuffer(payload, c_uiFieldBytes);
            writer.finalizeMessage();
        }
        MAL::UTI::RingBufferReadLockC lock(transmit);
        SEP::eMsgType type;
        unsigned short id;
        SEP::AddressC s, d;
        bool ok = reader.readPreamble(type, id, s, d) && reader.readBuffer(out, c_uiFieldBytes);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * 64);
    state.SetLabel("baseline=BM_BaselineHandFrame goal=5");
}
BENCHMARK(BM_FrameEncodeDecode)->Apply(bench::manyShortRepetitions);

// The same frame built and read back by hand: the sender copies the fields and the payload into a flat
// frame and puts in the CRC, the receiver checks the start byte and the CRC, reads the fields and copies
// the payload out. One memcpy and one CRC pass on each side, as the frame path needs.
void BM_BaselineHandFrame(benchmark::State& state)
{
    unsigned char payload[c_uiFieldBytes];
    for (unsigned int i = 0; i < c_uiFieldBytes; ++i) {
        payload[i] = static_cast<unsigned char>(i);
    }
    unsigned char frame[64];
    unsigned char out[c_uiFieldBytes];
    const unsigned short id = 7;
    for (auto _ : state) {
        frame[0] = SEP::BinaryCoderC::c_ucStartByte;
        frame[3] = sizeof frame;
        frame[4] = 0;
        frame[5] = 0; // a command, no addresses
        frame[6] = static_cast<unsigned char>(id & 0xFF);
        frame[7] = static_cast<unsigned char>(id >> 8);
        std::memcpy(frame + 8, payload, c_uiFieldBytes);
        unsigned short crc = 0;
        MAL::UTI::CRC16C::calc(frame, sizeof frame, crc, 1, 2);
        frame[1] = static_cast<unsigned char>(crc & 0xFF);
        frame[2] = static_cast<unsigned char>(crc >> 8);
        benchmark::ClobberMemory();

        unsigned short check = 0;
        MAL::UTI::CRC16C::calc(frame, sizeof frame, check, 1, 2);
        const unsigned short length = static_cast<unsigned short>(frame[3] | (frame[4] << 8));
        const unsigned short readId = static_cast<unsigned short>(frame[6] | (frame[7] << 8));
        const bool ok = frame[0] == SEP::BinaryCoderC::c_ucStartByte &&
                        check == static_cast<unsigned short>(frame[1] | (frame[2] << 8)) &&
                        length == sizeof frame && (frame[5] & 0x03) == 0 && readId == id;
        std::memcpy(out, frame + 8, c_uiFieldBytes);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * 64);
}
BENCHMARK(BM_BaselineHandFrame)->Apply(bench::manyShortRepetitions);

void BM_PreambleScanOfStartBytes(benchmark::State& state)
{
    state.SetLabel("report: quadratic by design (one CRC per candidate start byte), bounded by the 4096-byte "
                   "messages of the I2C link");
    MAL::UTI::FixedSizeRingBufferC<8192> receive;
    MAL::UTI::FixedSizeRingBufferC<64> unused;
    SEP::BinaryCoderC reader(unused, receive);
    const std::vector<unsigned char> message(4096, 0xD3);
    for (auto _ : state) {
        receive.startWriting();
        receive.write(message.data(), 4096);
        receive.endWriting();
        MAL::UTI::RingBufferReadLockC lock(receive);
        SEP::eMsgType type;
        unsigned short id;
        SEP::AddressC s, d;
        benchmark::DoNotOptimize(reader.readPreamble(type, id, s, d));
    }
    state.SetLabel("report: the worst case of a quadratic scan, bounded by the link's 4096-byte messages");
}
BENCHMARK(BM_PreambleScanOfStartBytes)->Unit(benchmark::kMillisecond);

} // namespace
