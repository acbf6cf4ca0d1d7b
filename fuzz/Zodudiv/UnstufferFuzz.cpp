// The serial unstuffer: the link commits the same messages whether its bytes come one at a time or in
// random splits (checked over a small receive buffer, so that short wires overflow it too; the link's
// whole-wire run covers the long ones); messages longer than the receive buffer are discarded up to
// their line feed; and any payload stuffed and unstuffed comes back unchanged.
#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "FuzzSupport.h"
#include "Mal/Mal_Uti/MAL_HAL_ReaderConnection.h"
#include "Mal/Mal_Uti/MAL_UTI_SerialFramer.h"

#include <algorithm>

using namespace zodudiv_fuzz;

namespace {

constexpr unsigned int c_uiReceiveCapacity = 4096;
constexpr std::size_t c_uiMaxWire = 6000;
// Stuffing and unstuffing go a byte at a time through two ring buffers; their round trip passes every
// state of both halves within a few escapes and needs no long payloads.
constexpr std::size_t c_uiMaxRoundTrip = 160;
// Splits are compared on wires up to this length, over a receive buffer of this size; a byte at a time
// costs the framer's whole state machine per byte.
constexpr std::size_t c_uiMaxSplitCheck = 256;
constexpr unsigned int c_uiSmallCapacity = 64;

class NullWriter : public BSS::BIO::WriterC
{
public:
    int write(const unsigned char*, unsigned short) override { return 0; }
};

// Every committed message into out, each behind its 2-byte length. out keeps its storage from input to
// input: a fresh block per message costs more than reading it.
void drain(MAL::UTI::RingBufferC& ring, Bytes& out)
{
    out.clear();
    for (;;) {
        const int length = ring.startReading();
        if (length <= 0) {
            ring.endReading();
            return;
        }
        FUZZ_CHECK(static_cast<unsigned int>(length) <= c_uiReceiveCapacity - 3);
        const std::size_t at = out.size();
        out.resize(at + 2 + static_cast<std::size_t>(length));
        out[at] = static_cast<unsigned char>(length & 0xFF);
        out[at + 1] = static_cast<unsigned char>(length >> 8);
        FUZZ_CHECK(ring.read(out.data() + at + 2, length, true));
        FUZZ_CHECK(!ring.read(out.data() + at, 1, false));
        ring.endReading();
    }
}

void unstuff(const unsigned char* wire, std::size_t size, WriteMode mode, uint32_t seed, Bytes& messages)
{
    // Smaller than the longest wire, so that overlong messages reach the discarding branch.
    HeapRing transmit(64), receive(c_uiReceiveCapacity);
    BSS::BIO::ReaderC reader;
    NullWriter writer;
    MAL::HAL::ReaderConnectionC connection(writer, reader, transmit.ring, receive.ring);
    connection.init(0);
    std::minstd_rand rng(seed); // seeded in one step: a twister's 5 kB state per run costs more
    for (std::size_t done = 0; done < size;) {
        std::size_t step = size - done;
        if (mode == WriteMode::ByteByByte) {
            step = 1;
        } else if (mode == WriteMode::Chunks) {
            step = 1 + rng() % step;
        }
        reader.handleToConsumers(wire + done, static_cast<unsigned short>(step));
        done += step;
    }
    connection.cleanup(0);
    drain(receive.ring, messages);
}

// The framer alone over a small receive buffer, the bytes one at a time or in random runs.
void unstuffSmall(const unsigned char* wire, std::size_t size, WriteMode mode, uint32_t seed, Bytes& messages)
{
    HeapRing transmit(64), receive(c_uiSmallCapacity);
    MAL::UTI::SerialFramerC framer(transmit.ring, receive.ring);
    std::minstd_rand rng(seed);
    for (std::size_t done = 0; done < size;) {
        if (mode == WriteMode::ByteByByte) {
            framer.putNextRecvByte(wire[done++]);
            continue;
        }
        const std::size_t step = 1 + rng() % (size - done);
        framer.putRecvBytes(wire + done, static_cast<unsigned int>(step));
        done += step;
    }
    drain(receive.ring, messages);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const unsigned char* wire = data + 1;
    const std::size_t length = size - 1 > c_uiMaxWire ? c_uiMaxWire : size - 1;
    static Bytes whole, single, split, back;
    unstuff(wire, length, WriteMode::Whole, data[0], whole);
    if (length <= c_uiMaxSplitCheck) {
        unstuffSmall(wire, length, WriteMode::ByteByByte, data[0], single);
        unstuffSmall(wire, length, WriteMode::Chunks, data[0], split);
        FUZZ_CHECK(split == single);
    }

    if (length > 0 && length <= c_uiMaxRoundTrip) {
        HeapRing transmit(8192), receive(8192);
        MAL::UTI::SerialFramerC framer(transmit.ring, receive.ring);
        shiftTo(transmit.ring, data[0] * 31u);
        shiftTo(receive.ring, data[0] * 17u);
        const Bytes payload(wire, wire + length);
        FUZZ_CHECK(writeMessage(transmit.ring, payload, WriteMode::Whole, 0));
        unsigned char byte = 0;
        int zeros = 0;
        while (framer.getNextSendByte(byte)) {
            zeros += framer.putNextRecvByte(byte) == 0 ? 1 : 0;
        }
        FUZZ_CHECK(zeros == 0);
        drain(receive.ring, back);
        FUZZ_CHECK(back.size() == length + 2 && std::equal(payload.begin(), payload.end(), back.begin() + 2));
    }
    return 0;
}
