/*
 * Exercises the slave side of the I2C framing byte by byte: addByte is what the master writes,
 * getNextByte what it reads. A read gives a two-byte length, low byte first, then the payload, and
 * the master's 0x04 releases the message from the transmit ring. A written message is answered
 * with a status, 0x06 when stored and 0x15 when refused. I2cMaster runs whole exchanges; single
 * bytes are fed by hand where a test needs a state in the middle of one.
 */
#include "I2cMaster.h"
#include "Mal/Mal_Tsk/MAL_TSK_Semaphore.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "RingIo.h"

#include <gtest/gtest.h>

#include <vector>

using MAL::UTI::RingBufferC;
using zodudiv_test::Bytes;
using zodudiv_test::I2cMaster;
using zodudiv_test::put;
using zodudiv_test::take;

namespace {

using Ring = MAL::UTI::FixedSizeRingBufferC<8192>;

// Values wrap at 256: pattern(300, 5) starts at 5, reaches 255 at index 250 and goes on with 0.
// Different seeds make mixed-up messages show.
Bytes pattern(unsigned int count, unsigned char seed)
{
    Bytes out(count);
    for (unsigned int i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(seed + i);
    }
    return out;
}

struct Slave
{
    Slave() { transmit.setReadSemaphore(&readSemaphore); }
    MAL::TSK::SemaphoreC readSemaphore;
    Ring transmit;
    Ring receive;
    // Declared last because it is built on both rings: they are constructed before it and
    // destroyed after it.
    MAL::HAL::I2cFramerC framer{transmit, receive};
};

} // namespace

TEST(I2cFramer, NothingQueuedReadsZeroLengthAndLeavesTheSlaveIdle)
{
    Slave slave;
    EXPECT_EQ(slave.framer.getNextByte(), 0x00);
    EXPECT_EQ(slave.framer.getNextByte(), 0x00);
    // This byte ends the empty read. Were it kept as message data, the receive ring would hold
    // more than the 7 at the end.
    slave.framer.addByte(0x04);
    EXPECT_TRUE(slave.readSemaphore.wait(0)); // released by the acknowledgement
    slave.readSemaphore.signal();
    // Idle: the next written bytes start a message.
    I2cMaster master(slave.framer);
    EXPECT_EQ(master.writeMessage({7}), 0x06);
    EXPECT_EQ(take(slave.receive), Bytes{7});
}

TEST(I2cFramer, ReadsPastTheLengthGiveZeros)
{
    Slave slave;
    put(slave.transmit, Bytes{0xAB, 0xCD});
    EXPECT_EQ(slave.framer.getPending(), 1u);
    // Length 2 as low and high byte, the two payload bytes, then zeros for the reads beyond them.
    const Bytes expected = {0x02, 0x00, 0xAB, 0xCD, 0x00, 0x00};
    Bytes got;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        got.push_back(slave.framer.getNextByte());
    }
    EXPECT_EQ(got, expected);
    slave.framer.addByte(0x04);
    EXPECT_EQ(slave.framer.getPending(), 0u);
    EXPECT_EQ(slave.transmit.getAllocSpace(), 0u);
}

TEST(I2cFramer, MasterWritesArriveWholeOrAreRefused)
{
    struct Case
    {
        const char* name;
        unsigned int size;
        unsigned char status;
        int transfers;
    };
    // The master writes at most 128 bytes at a time: 129 is 128 + 1, 300 is 128 + 128 + 44, and
    // 9000 is 70 full transfers and one of 40. The last exceeds the 8192-byte ring.
    const Case cases[] = {
        {"129 bytes in two transfers", 129, 0x06, 2},
        {"300 bytes in three transfers", 300, 0x06, 3},
        {"a message that does not fit", 9000, 0x15, 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slave slave;
        // An earlier message in the ring shows that neither outcome disturbs what is already
        // stored.
        put(slave.receive, Bytes{1, 2, 3});
        const unsigned int before = slave.receive.getAllocSpace();
        I2cMaster master(slave.framer);
        EXPECT_EQ(master.writeMessage(pattern(c.size, 5)), c.status);
        EXPECT_EQ(master.transfers, c.transfers);
        EXPECT_EQ(take(slave.receive), (Bytes{1, 2, 3}));
        if (c.status == 0x06) {
            EXPECT_EQ(take(slave.receive), pattern(c.size, 5));
        } else {
            // The 3-byte message takes 5 bytes in the ring, 2 of them overhead, so taking it must
            // leave nothing behind from the refused one.
            EXPECT_EQ(slave.receive.getAllocSpace(), before - 5);
        }
        EXPECT_EQ(slave.receive.getAllocSpace(), 0u);
    }
}

TEST(I2cFramer, QueuedMessagesComeOutInOrder)
{
    Slave slave;
    const std::vector<Bytes> sent = {pattern(1, 1), pattern(200, 2), pattern(4096, 3)};
    for (const Bytes& m : sent) {
        put(slave.transmit, m);
    }
    EXPECT_EQ(slave.framer.getPending(), 3u);
    Ring master;
    I2cMaster driver(slave.framer);
    // A fourth exchange announces length zero, which ends the poll without being counted.
    EXPECT_EQ(driver.poll(master), 3);
    for (const Bytes& m : sent) {
        EXPECT_EQ(take(master), m);
    }
    EXPECT_EQ(slave.framer.getPending(), 0u);
    EXPECT_TRUE(slave.readSemaphore.wait(0));
    slave.readSemaphore.signal();
}

TEST(I2cFramer, AMessageTheMasterCannotTakeIsReleasedAndTheNextArrivesWhole)
{
    Slave slave;
    put(slave.transmit, pattern(100, 1));
    put(slave.transmit, pattern(50, 9));
    MAL::UTI::FixedSizeRingBufferC<64> small; // cannot take the first message
    I2cMaster master(slave.framer);
    bool stored = true;
    EXPECT_EQ(master.readExchange(small, stored), 100);
    // All 100 bytes were read and acknowledged even so, which is why the next exchange starts at
    // the second message's length.
    EXPECT_FALSE(stored);
    EXPECT_EQ(master.readExchange(small, stored), 50);
    EXPECT_TRUE(stored);
    EXPECT_EQ(take(small), pattern(50, 9));
}

TEST(I2cFramer, AnAcknowledgementOtherThanEndOfReadResetsTheSlave)
{
    Slave slave;
    put(slave.transmit, pattern(3, 1));
    // Just the low length byte is read, so the slave is in the middle of a read when the write
    // comes.
    EXPECT_EQ(slave.framer.getNextByte(), 3);
    slave.framer.addByte(0x55); // not 0x04
    // The reset drops the queued message, and 0x55 does not become data: the next write arrives as
    // 9, 9 alone.
    EXPECT_EQ(slave.transmit.getAllocSpace(), 0u);
    I2cMaster master(slave.framer);
    EXPECT_EQ(master.writeMessage({9, 9}), 0x06);
    EXPECT_EQ(take(slave.receive), (Bytes{9, 9}));
}
