// The serial unstuffer: the committed messages are the same whether the bytes come whole or in random
// splits (the link feeds the framer byte by byte either way, so single-byte deliveries, which cost a
// reader's locks per byte, add nothing); messages longer than the receive buffer are discarded up to
// their line feed; and any payload stuffed and unstuffed comes back unchanged.
#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "FuzzSupport.h"
#include "Mal/Mal_Uti/MAL_HAL_ReaderConnection.h"
#include "Mal/Mal_Uti/MAL_UTI_SerialFramer.h"

using namespace zodudiv_fuzz;

namespace {

constexpr unsigned int c_uiReceiveCapacity = 4096;
constexpr std::size_t c_uiMaxWire = 6000;
// Stuffing and unstuffing go a byte at a time through two ring buffers; their round trip needs no long
// payloads to be exercised.
constexpr std::size_t c_uiMaxRoundTrip = 600;
// Splits are compared on wires up to this length; a long wire's cost is in its bytes, not its splits.
constexpr std::size_t c_uiMaxSplitCheck = 1024;

class NullWriter : public BSS::BIO::WriterC
{
public:
    int write(const unsigned char*, unsigned short) override { return 0; }
};

std::vector<Bytes> drain(MAL::UTI::RingBufferC& ring)
{
    std::vector<Bytes> out;
    for (;;) {
        const int length = ring.startReading();
        if (length <= 0) {
            ring.endReading();
            return out;
        }
        Bytes m(length);
        FUZZ_CHECK(ring.read(m.data(), length, true));
        FUZZ_CHECK(!ring.read(m.data(), 1, false));
        ring.endReading();
        out.push_back(m);
    }
}

std::vector<Bytes> unstuff(const Bytes& wire, WriteMode mode, uint32_t seed)
{
    // Smaller than the longest wire, so that overlong messages reach the discarding branch.
    HeapRing transmit(64), receive(c_uiReceiveCapacity);
    BSS::BIO::ReaderC reader;
    NullWriter writer;
    MAL::HAL::ReaderConnectionC connection(writer, reader, transmit.ring, receive.ring);
    connection.init(0);
    std::minstd_rand rng(seed); // seeded in one step: a twister's 5 kB state per run costs more
    for (std::size_t done = 0; done < wire.size();) {
        std::size_t step = wire.size() - done;
        if (mode == WriteMode::ByteByByte) {
            step = 1;
        } else if (mode == WriteMode::Chunks) {
            step = 1 + rng() % step;
        }
        reader.handleToConsumers(wire.data() + done, static_cast<unsigned short>(step));
        done += step;
    }
    connection.cleanup(0);
    return drain(receive.ring);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const Bytes wire(data + 1, data + (size > c_uiMaxWire + 1 ? c_uiMaxWire + 1 : size));
    const std::vector<Bytes> whole = unstuff(wire, WriteMode::Whole, data[0]);
    if (wire.size() <= c_uiMaxSplitCheck) {
        FUZZ_CHECK(unstuff(wire, WriteMode::Chunks, data[0]) == whole);
    }
    for (const Bytes& m : whole) {
        FUZZ_CHECK(!m.empty() && m.size() <= c_uiReceiveCapacity - 3);
    }

    if (!wire.empty() && wire.size() <= c_uiMaxRoundTrip) {
        HeapRing transmit(8192), receive(8192);
        MAL::UTI::SerialFramerC framer(transmit.ring, receive.ring);
        shiftTo(transmit.ring, data[0] * 31u);
        shiftTo(receive.ring, data[0] * 17u);
        FUZZ_CHECK(writeMessage(transmit.ring, wire, WriteMode::Whole, 0));
        unsigned char byte = 0;
        int zeros = 0;
        while (framer.getNextSendByte(byte)) {
            zeros += framer.putNextRecvByte(byte) == 0 ? 1 : 0;
        }
        FUZZ_CHECK(zeros == 0);
        const std::vector<Bytes> back = drain(receive.ring);
        FUZZ_CHECK(back.size() == 1 && back[0] == wire);
    }
    return 0;
}
