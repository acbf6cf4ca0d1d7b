// The I2C slave framer under fuzz-chosen master reads and writes of random sizes: no crash or overrun,
// both rings stay consistent, and a 0x06 status means the receive buffer gained exactly the bytes
// written since the master's last read.
#include "FuzzSupport.h"
#include "Mal/Mal_Uti/MAL_HAL_I2cFramer.h"
#include "Mal/Mal_Uti/MAL_UTI_NoCoverage.h"

#include <cstring>

using namespace zodudiv_fuzz;

namespace {

constexpr size_t c_uiMaxSteps = 64;

unsigned int committedBytes(MAL::UTI::RingBufferC& ring, std::vector<Bytes>& messages)
{
    unsigned int total = 0;
    for (;;) {
        const int length = ring.startReading();
        if (length <= 0) {
            ring.endReading();
            return total;
        }
        Bytes m(length);
        FUZZ_CHECK(ring.read(m.data(), length, true));
        ring.endReading();
        total += static_cast<unsigned int>(length);
        messages.push_back(m);
    }
}

// The master's bytes of one transfer, handed to the slave one at a time as the bus does. These loops
// are the harness's, left out of the coverage hooks: only the slave's branches are worth tracing, and
// the hooks on every byte cost more than the slave's work.
MAL_NO_COVERAGE void masterWrites(MAL::HAL::I2cFramerC& slave, unsigned char* bytes, unsigned int count,
                                  unsigned char first)
{
    for (unsigned int k = 0; k < count; ++k) {
        bytes[k] = static_cast<unsigned char>(first + k);
        slave.addByte(bytes[k]);
    }
}

MAL_NO_COVERAGE void masterReads(MAL::HAL::I2cFramerC& slave, unsigned int count)
{
    for (unsigned int k = 0; k < count; ++k) {
        slave.getNextByte();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HeapRing transmit(600), receive(300);
    MAL::HAL::I2cFramerC slave(transmit.ring, receive.ring);
    Bytes written;        // bytes of the master's current write exchange
    bool reading = false; // the slave is in a read exchange
    // Each write step moves up to 130 bytes through the slave: a bounded number of steps keeps every
    // input quick, and 64 steps pass every state several times (three writes overflow the receive ring).
    for (size_t i = 0; i + 1 < size && i < 2 * c_uiMaxSteps; i += 2) {
        const unsigned char op = data[i];
        const unsigned char arg = data[i + 1];
        switch (op % 4) {
        case 0: { // the slave's program queues a message
            unsigned char m[100];
            std::memset(m, arg, sizeof m);
            if (transmit.ring.startWriting()) {
                transmit.ring.write(m, 1 + arg % 100u);
            }
            transmit.ring.endWriting();
            break;
        }
        case 1: { // master write transfer
            unsigned char bytes[130];
            const unsigned int count = 1 + arg % 130u;
            masterWrites(slave, bytes, count, arg);
            // In a read exchange, the first byte acknowledged it.
            written.insert(written.end(), bytes + (reading ? 1 : 0), bytes + count);
            reading = false;
            break;
        }
        case 2: { // master read transfer
            const bool afterWrite = !reading && !written.empty();
            std::vector<Bytes> before;
            committedBytes(receive.ring, before);
            const unsigned char first = slave.getNextByte();
            if (arg % 40u > 1) {
                masterReads(slave, arg % 40u - 1);
            }
            if (afterWrite) {
                FUZZ_CHECK(first == 0x06 || first == 0x15);
                std::vector<Bytes> after;
                committedBytes(receive.ring, after);
                if (first == 0x06) {
                    FUZZ_CHECK(after.size() == 1 && after[0] == written);
                } else {
                    FUZZ_CHECK(after.empty());
                }
                written.clear();
                reading = arg % 40u > 1; // further bytes of the transfer started a read exchange
            } else {
                reading = true;
            }
            break;
        }
        default: // 0x04: the end of a read exchange, or a data byte of a write exchange
            slave.addByte(0x04);
            if (reading) {
                reading = false;
            } else {
                written.push_back(0x04);
            }
            break;
        }
        FUZZ_CHECK(transmit.ring.getAllocSpace() + transmit.ring.getFreeSpace() == 599);
        FUZZ_CHECK(receive.ring.getAllocSpace() + receive.ring.getFreeSpace() == 299);
    }
    return 0;
}
