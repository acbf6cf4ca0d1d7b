// The serial unstuffer: the committed messages are the same whether the bytes come whole, one at a time
// or in random splits; and any payload stuffed and unstuffed comes back unchanged.
#include "Bss/Bss_Bio/BSS_BIO_Reader.h"
#include "Bss/Bss_Bio/BSS_BIO_Writer.h"
#include "FuzzSupport.h"
#include "Mal/Mal_Uti/MAL_HAL_ReaderConnection.h"
#include "Mal/Mal_Uti/MAL_UTI_SerialFramer.h"

using namespace zodudiv_fuzz;

namespace {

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
    HeapRing transmit(64), receive(8192);
    BSS::BIO::ReaderC reader;
    NullWriter writer;
    MAL::HAL::ReaderConnectionC connection(writer, reader, transmit.ring, receive.ring);
    connection.init(0);
    std::mt19937 rng(seed);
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
    const Bytes wire(data + 1, data + (size > 6000 ? 6000 : size));
    const std::vector<Bytes> whole = unstuff(wire, WriteMode::Whole, data[0]);
    FUZZ_CHECK(unstuff(wire, WriteMode::ByteByByte, data[0]) == whole);
    FUZZ_CHECK(unstuff(wire, WriteMode::Chunks, data[0]) == whole);

    if (!wire.empty() && wire.size() < 4000) {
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
