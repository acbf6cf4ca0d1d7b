/*
 * Checks the binary form of frames byte by byte, using a coder between two separate rings.
 * Expected frames are built by hand and sealed with a length and a CRC calculated here,
 * independently of the coder. The tests compare written frames with these, feed good and damaged
 * ones to the reader, and move written frames from the transmit ring to the receive ring to read
 * them back. Failure cases check that nothing stays behind in the ring and that an overfull frame
 * cannot be committed.
 */
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "Sep/SEP_BinaryCoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Bytes = std::vector<unsigned char>;
using MAL::UTI::RingBufferC;
using SEP::AddressC;

namespace {

// Bitwise CRC with start value 0, low bit first. A single byte 0x01 passes through 0xA001 after
// the first step and ends as 0xC0C1 after the eighth.
unsigned short bitwiseCrc(const Bytes& data)
{
    unsigned short crc = 0;
    for (unsigned char b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) ? static_cast<unsigned short>((crc >> 1) ^ 0xA001)
                            : static_cast<unsigned short>(crc >> 1);
        }
    }
    return crc;
}

// Fills in length and CRC the way the frame defines them.
Bytes sealFrame(Bytes frame)
{
    // The length goes in first because the CRC covers it. It counts the whole frame and is stored
    // low byte first: ten bytes give 0x0A and 0x00.
    frame[3] = static_cast<unsigned char>(frame.size() & 0xFF);
    frame[4] = static_cast<unsigned char>(frame.size() >> 8);
    Bytes covered = frame;
    // Bytes 1 and 2 hold the CRC itself and are left out of the sum; the start byte at 0 stays in.
    // The frame needs at least five bytes for these accesses.
    covered.erase(covered.begin() + 1, covered.begin() + 3);
    const unsigned short crc = bitwiseCrc(covered);
    frame[1] = static_cast<unsigned char>(crc & 0xFF);
    frame[2] = static_cast<unsigned char>(crc >> 8);
    return frame;
}

Bytes takeMessage(RingBufferC& buffer)
{
    // A length of zero or less gives an empty vector, and the read access is ended all the same.
    const int length = buffer.startReading();
    Bytes out(length > 0 ? length : 0);
    if (length > 0) {
        buffer.read(out.data(), length, true);
    }
    buffer.endReading();
    return out;
}

void putMessage(RingBufferC& buffer, const Bytes& payload)
{
    // On a failed ASSERT only this helper returns; the calling test goes on.
    ASSERT_TRUE(buffer.startWriting());
    ASSERT_TRUE(buffer.write(payload.data(), static_cast<unsigned int>(payload.size())));
    ASSERT_TRUE(buffer.endWriting());
}

// The rings come before the coder, which is constructed from them, since members are built in
// order of declaration.
struct Link
{
    MAL::UTI::FixedSizeRingBufferC<512> transmit;
    MAL::UTI::FixedSizeRingBufferC<512> receive;
    SEP::BinaryCoderC coder{transmit, receive};
};

} // namespace

// Layout after the five bytes of start, CRC and length: one byte with the type, then the id and
// the fields, low byte first, so id 0x1234 appears as 34 12. With addresses that byte has 0x80
// set, and destination and source follow it with two bytes each, which makes the frame 14 bytes
// long instead of 10.
TEST(BinaryCoder, GoldenFramesWithAndWithoutAddresses)
{
    struct Case
    {
        const char* name;
        AddressC source;
        AddressC destination;
        Bytes expected;
    };
    const Case cases[] = {
        {"plain", AddressC(), AddressC(), sealFrame({0xD3, 0, 0, 0, 0, 0x00, 0x34, 0x12, 0x02, 0x01})},
        {"addressed", AddressC(1, 2), AddressC(3, 4),
         sealFrame({0xD3, 0, 0, 0, 0, 0x80, 0x03, 0x04, 0x01, 0x02, 0x34, 0x12, 0x02, 0x01})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        {
            MAL::UTI::RingBufferWriteLockC guard(link.transmit);
            ASSERT_TRUE(link.coder.writePreamble(0x1234, SEP::MSG_TYPE_COMMAND, c.source, c.destination));
            ASSERT_TRUE(link.coder.writeUint16(0x0102));
            ASSERT_TRUE(link.coder.finalizeMessage());
            // Committed explicitly so that the result can be checked; the frame cannot be taken
            // from the ring before this.
            ASSERT_TRUE(guard.endWriting());
        }
        const Bytes frame = takeMessage(link.transmit);
        EXPECT_EQ(frame, c.expected);
        // Comparing the low length byte is enough, as both frames are shorter than 256 bytes.
        EXPECT_EQ(frame[3], frame.size());

        putMessage(link.receive, frame);
        MAL::UTI::RingBufferReadLockC read(link.receive);
        SEP::eMsgType type{};
        unsigned short id = 0;
        AddressC source, destination;
        ASSERT_TRUE(link.coder.readPreamble(type, id, source, destination));
        EXPECT_EQ(type, SEP::MSG_TYPE_COMMAND);
        EXPECT_EQ(id, 0x1234);
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(destination, c.destination);
        unsigned short field = 0;
        EXPECT_TRUE(link.coder.readUint16(field));
        EXPECT_EQ(field, 0x0102);
        // The only field has been read, so not even one more byte may come.
        EXPECT_FALSE(link.coder.readUint8(*reinterpret_cast<unsigned char*>(&field)));
    }
}

TEST(BinaryCoder, ReadPreambleCases)
{
    // Nine bytes: type 2 for a reply, id 7 and one field byte 0x2A. The other messages are
    // variations of this one, apart from the one with type bits 3 and the one without a start
    // byte.
    const Bytes good = sealFrame({0xD3, 0, 0, 0, 0, 0x02, 0x07, 0x00, 0x2A});
    Bytes badType = sealFrame({0xD3, 0, 0, 0, 0, 0x03, 0x07, 0x00});
    Bytes wrongLength = good;
    wrongLength[3] = 0x40;
    wrongLength = sealFrame(wrongLength);
    wrongLength[3] = 0x40; // keep the disagreeing length, recompute the CRC over it
    {
        // Done by hand, since sealFrame would put the true length 9 back in place of 0x40. The CRC
        // then matches and the length is the only thing that disagrees, which the reader is
        // expected to accept.
        Bytes covered = wrongLength;
        covered.erase(covered.begin() + 1, covered.begin() + 3);
        const unsigned short crc = bitwiseCrc(covered);
        wrongLength[1] = static_cast<unsigned char>(crc);
        wrongLength[2] = static_cast<unsigned char>(crc >> 8);
    }
    Bytes corrupt = good;
    // Turns the field byte 0x2A into 0x2B but keeps the stored CRC, which no longer fits.
    corrupt[8] ^= 1;
    // The prefix is a copy, so good stays as it is for the other cases.
    auto prefixed = [&good](Bytes prefix) {
        prefix.insert(prefix.end(), good.begin(), good.end());
        return prefix;
    };
    struct Case
    {
        const char* name;
        Bytes message;
        bool ok;
        SEP::eMsgType type;
    };
    // In the cases expected to fail the type is only a filler and is not compared. The prefixed
    // ones require the reader to go on searching: after the stray 0xD3 it must still find the real
    // start two bytes later.
    const Case cases[] = {
        {"plain reply", good, true, SEP::MSG_TYPE_REPLY},
        {"garbage before", prefixed({0x11, 0x22}), true, SEP::MSG_TYPE_REPLY},
        {"stray start byte before", prefixed({0xD3, 0x05}), true, SEP::MSG_TYPE_REPLY},
        {"type bits 3", badType, false, SEP::MSG_TYPE_COMMAND},
        {"length field disagrees", wrongLength, true, SEP::MSG_TYPE_REPLY},
        {"bad CRC", corrupt, false, SEP::MSG_TYPE_COMMAND},
        {"no start byte", Bytes{1, 2, 3}, false, SEP::MSG_TYPE_COMMAND},
        {"cut frame", Bytes(good.begin(), good.begin() + 5), false, SEP::MSG_TYPE_COMMAND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        putMessage(link.receive, c.message);
        MAL::UTI::RingBufferReadLockC read(link.receive);
        SEP::eMsgType type = SEP::MSG_TYPE_COMMAND;
        unsigned short id = 0;
        AddressC source, destination;
        EXPECT_EQ(link.coder.readPreamble(type, id, source, destination), c.ok);
        if (c.ok) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(id, 7);
            // These frames carry no addresses, so the source has to come back as not valid.
            EXPECT_FALSE(source.isValid());
            unsigned char value = 0;
            EXPECT_TRUE(link.coder.readUint8(value));
            EXPECT_EQ(value, 0x2A);
        }
    }
}

TEST(BinaryCoder, FieldsRoundTripLittleEndian)
{
    Link link;
    {
        MAL::UTI::RingBufferWriteLockC guard(link.transmit);
        ASSERT_TRUE(link.coder.writePreamble(1, SEP::MSG_TYPE_EVENT, AddressC(), AddressC()));
        // Reading must follow this same order and these same types, because the frame holds no
        // type information for its fields.
        link.coder.writeChar('x');
        link.coder.writeInt8(-2);
        link.coder.writeInt16(-300);
        link.coder.writeUint32(0xA1B2C3D4);
        link.coder.writeInt32(-70000);
        link.coder.writeBool(true);
        link.coder.writeFloat(1.5f);
        link.coder.writeDouble(-2.25);
        const unsigned char raw[3] = {9, 8, 7};
        link.coder.writeBuffer(raw, 3);
        ASSERT_TRUE(link.coder.finalizeMessage());
    }
    const Bytes frame = takeMessage(link.transmit);
    // The preamble takes 8 bytes, char and int8 one each and int16 two, so the uint32 starts at 8
    // + 1 + 1 + 2 = 12 and ends before 16.
    const Bytes u32(frame.begin() + 12, frame.begin() + 16);
    EXPECT_EQ(u32, (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
    putMessage(link.receive, frame);
    MAL::UTI::RingBufferReadLockC read(link.receive);
    SEP::eMsgType type{};
    unsigned short id = 0;
    AddressC s, d;
    ASSERT_TRUE(link.coder.readPreamble(type, id, s, d));
    EXPECT_EQ(type, SEP::MSG_TYPE_EVENT);
    char c = 0;
    signed char i8 = 0;
    short i16 = 0;
    unsigned int u = 0;
    int i32 = 0;
    bool b = false;
    float f = 0;
    double dd = 0;
    unsigned char raw[3] = {};
    // The chain stops at the first failed read, so the fields are taken strictly from left to
    // right.
    EXPECT_TRUE(link.coder.readChar(c) && link.coder.readInt8(i8) && link.coder.readInt16(i16) &&
                link.coder.readUint32(u) && link.coder.readInt32(i32) && link.coder.readBool(b) &&
                link.coder.readFloat(f) && link.coder.readDouble(dd) && link.coder.readBuffer(raw, 3));
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(u, 0xA1B2C3D4u);
    EXPECT_EQ(i32, -70000);
    EXPECT_TRUE(b);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(dd, -2.25);
    EXPECT_EQ(raw[2], 7);
}

// A string is stored between quotes, and a quote inside it is replaced by 0x1A, so the closing one
// cannot be mistaken. The capacity given to readString includes the terminating null.
TEST(BinaryCoder, StringsQuoteStandInAndCapacity)
{
    Link link;
    {
        MAL::UTI::RingBufferWriteLockC guard(link.transmit);
        ASSERT_TRUE(link.coder.writePreamble(2, SEP::MSG_TYPE_COMMAND, AddressC(), AddressC()));
        ASSERT_TRUE(link.coder.writeString("a\"b"));
        ASSERT_TRUE(link.coder.finalizeMessage());
    }
    const Bytes frame = takeMessage(link.transmit);
    // The field starts behind the 8 bytes of the preamble.
    EXPECT_EQ(Bytes(frame.begin() + 8, frame.end()), (Bytes{0x22, 0x61, 0x1A, 0x62, 0x22}));
    putMessage(link.receive, frame);
    MAL::UTI::RingBufferReadLockC read(link.receive);
    SEP::eMsgType type{};
    unsigned short id = 0;
    AddressC s, d;
    ASSERT_TRUE(link.coder.readPreamble(type, id, s, d));
    char small[3] = {};
    // Three characters and the null need four bytes, so capacities 3 and 0 are both refused.
    EXPECT_FALSE(link.coder.readString(small, 3));
    EXPECT_FALSE(link.coder.readString(small, 0));
    char fits[4] = {};
    EXPECT_TRUE(link.coder.readString(fits, 4)); // the failed reads consumed nothing
    EXPECT_STREQ(fits, "a\"b");
}

// A preamble needs either both addresses or neither, and a known type; type 4 is refused. Neither
// attempt may leave bytes in the ring once it is rolled back.
TEST(BinaryCoder, PreambleFailures)
{
    Link link;
    {
        MAL::UTI::RingBufferWriteLockC guard(link.transmit);
        EXPECT_FALSE(link.coder.writePreamble(1, SEP::MSG_TYPE_COMMAND, AddressC(1, 1), AddressC()));
        guard.getBuffer()->rollBack();
    }
    {
        MAL::UTI::RingBufferWriteLockC guard(link.transmit);
        EXPECT_FALSE(link.coder.writePreamble(1, static_cast<SEP::eMsgType>(4), AddressC(), AddressC()));
        guard.getBuffer()->rollBack();
    }
    EXPECT_EQ(link.transmit.getAllocSpace(), 0u);
    MAL::UTI::FixedSizeRingBufferC<12> tiny;
    MAL::UTI::FixedSizeRingBufferC<12> unused;
    SEP::BinaryCoderC coder(tiny, unused);
    MAL::UTI::RingBufferWriteLockC guard(tiny);
    // The 8 bytes of the preamble still fit into this small ring, but the four of the uint32 do
    // not. That one failed field then makes finalising and committing fail, so no cut frame goes
    // out.
    ASSERT_TRUE(coder.writePreamble(1, SEP::MSG_TYPE_COMMAND, AddressC(), AddressC()));
    EXPECT_FALSE(coder.writeUint32(1));
    EXPECT_FALSE(coder.finalizeMessage());
    EXPECT_FALSE(guard.endWriting());
}
