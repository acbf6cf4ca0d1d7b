/*
 * Checks the text form of frames, first on the coder alone and then through a pair of connected
 * channels. The coder tests write into one ring and read from the other, and expected frames get
 * their CRC from a separate bitwise calculation, so that an error in the coder's own CRC cannot
 * hide. Where a written frame is read back, its text is moved by hand from the transmit ring to
 * the receive ring. The last test sends commands between two channels and checks the answers and
 * the choice of the default coder.
 */
#include "ChannelPeers.h"
#include "Mal/Mal_Uti/MAL_UTI_FixedSizeRingBuffer.h"
#include "Mal/Mal_Uti/MAL_UTI_RingBufferLocks.h"
#include "Sep/SEP_AsciiCoder.h"
#include "Sep/SEP_Command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

using namespace SEP;
using Ring = MAL::UTI::FixedSizeRingBufferC<1024>;

namespace {

// CRC with start value 0, taken low bit first. The byte 0x80 is shifted down to 0x01 in seven
// steps, and the eighth drops that bit and leaves 0xA001; empty data gives 0.
unsigned short bitwiseCrc(const std::string& data)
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

// The frame text with its CRC digits filled in ("XXXX" marks them).
std::string withCrc(std::string text, bool lowerCase = false)
{
    // The text has to contain the marker, otherwise erase throws. The CRC covers everything except
    // its own four digits, so the start letter and the commas and colon around the digits count
    // too.
    const std::size_t at = text.find("XXXX");
    std::string covered = text;
    covered.erase(at, 4);
    const unsigned short crc = bitwiseCrc(covered);
    char digits[5];
    // Low byte first: a CRC of 0x1234 is written as 3412. Four digits and the terminating null
    // fill the five characters.
    std::snprintf(digits, sizeof digits, lowerCase ? "%02x%02x" : "%02X%02X", crc & 0xFF, crc >> 8);
    text.replace(at, 4, digits);
    return text;
}

std::string takeText(MAL::UTI::RingBufferC& ring)
{
    // A length of zero or less gives an empty string, and the read access is ended in either case.
    const int length = ring.startReading();
    std::string out(length > 0 ? length : 0, '\0');
    if (length > 0) {
        ring.read(reinterpret_cast<unsigned char*>(&out[0]), length, true);
    }
    ring.endReading();
    return out;
}

void putText(MAL::UTI::RingBufferC& ring, const std::string& text)
{
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a
    // function that returns void.
    ASSERT_TRUE(ring.startWriting());
    ASSERT_TRUE(ring.write(reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<unsigned int>(text.size())));
    ASSERT_TRUE(ring.endWriting());
}

// The rings are declared before the coder because members are built in that order and the coder is
// constructed from them.
struct Link
{
    Ring transmit, receive;
    AsciiCoderC coder{transmit, receive};
};

} // namespace

// The destination stands before the source in the text: source (1, 2) and destination (3, 4) give
// 3,4,1,2. The inner block ends the write guard, so the frame is committed before takeText reads
// it.
TEST(AsciiCoder, WritesTheExampleFrameExactly)
{
    Link link;
    {
        MAL::UTI::RingBufferWriteLockC guard(link.transmit);
        ASSERT_TRUE(link.coder.writePreamble(42, MSG_TYPE_COMMAND, AddressC(1, 2), AddressC(3, 4)));
        ASSERT_TRUE(link.coder.writeUint8(7));
        ASSERT_TRUE(link.coder.writeString("ok"));
        ASSERT_TRUE(link.coder.finalizeMessage());
    }
    EXPECT_EQ(takeText(link.transmit), withCrc("SC42@3,4,1,2,XXXX:7,\"ok\""));
}

// A CRC may be left out, but one that is present has to match. The cases also cover finding a
// correct frame behind a broken start, and the id 65578, which becomes 65578 - 65536 = 42.
TEST(AsciiCoder, ReadsFramesWithAndWithoutTheirCrc)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        unsigned short id;
    };
    const Case cases[] = {
        {"with CRC", withCrc("SC42@3,4,1,2,XXXX:7,\"ok\""), true, 42},
        {"lower-case CRC digits", withCrc("SC42@3,4,1,2,XXXX:7,\"ok\"", true), true, 42},
        {"without comma and CRC", "SC42:7,\"ok\"", true, 42},
        {"bad type letter, then a correct frame", "SX12:junk" + withCrc("SC42,XXXX:7,\"ok\""), true, 42},
        {"wrong CRC", "SC42,0000:7,\"ok\"", false, 0},
        {"id above 65535 keeps its low 16 bits", "SE65578:7,\"ok\"", true, 42},
        {"missing colon", "SC42,7", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        putText(link.receive, c.text);
        MAL::UTI::RingBufferReadLockC lock(link.receive);
        eMsgType type{};
        unsigned short id = 0;
        AddressC source, destination;
        ASSERT_EQ(link.coder.readPreamble(type, id, source, destination), c.ok);
        // After a refused preamble there are no fields to read.
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(id, c.id);
        unsigned char seven = 0;
        char text[8] = {};
        EXPECT_TRUE(link.coder.readUint8(seven));
        EXPECT_EQ(seven, 7);
        EXPECT_TRUE(link.coder.readString(text, sizeof text));
        EXPECT_STREQ(text, "ok");
    }
}

TEST(AsciiCoder, FieldTextsRoundTrip)
{
    Link link;
    // Two bytes that need a leading zero and both hex letters and digits: the text has to be 0AFF,
    // with no separator between the bytes.
    const unsigned char bytes[2] = {0x0A, 0xFF};
    {
        MAL::UTI::RingBufferWriteLockC guard(link.transmit);
        ASSERT_TRUE(link.coder.writePreamble(1, MSG_TYPE_REPLY, AddressC(), AddressC()));
        // Field results are not checked one by one, since a failed field also makes
        // finalizeMessage fail.
        link.coder.writeBuffer(bytes, 2);
        link.coder.writeInt16(-300);
        link.coder.writeString("say \"hi\", then, go");
        link.coder.writeChar('x');
        link.coder.writeBool(true);
        link.coder.writeDouble(-2.5);
        link.coder.writeFloat(0.125f);
        ASSERT_TRUE(link.coder.finalizeMessage());
    }
    const std::string text = takeText(link.transmit);
    // Quotes inside a string travel as the character 0x1A, so the closing quote stays unique, and
    // the commas between the quotes do not split the field. The float and the double are padded
    // with zeros to a fixed number of decimals.
    EXPECT_NE(text.find(":0AFF,-300,\"say \x1Ahi\x1A, then, go\",x,1,-2.5000000000000000,0.12500000"),
              std::string::npos)
        << text;
    putText(link.receive, text);
    MAL::UTI::RingBufferReadLockC lock(link.receive);
    eMsgType type{};
    unsigned short id = 0;
    AddressC s, d;
    ASSERT_TRUE(link.coder.readPreamble(type, id, s, d));
    unsigned char got[2] = {};
    short i16 = 0;
    char str[32] = {};
    char c = 0;
    bool b = false;
    double dd = 0;
    float f = 0;
    EXPECT_TRUE(link.coder.readBuffer(got, 2));
    EXPECT_TRUE(link.coder.readInt16(i16));
    EXPECT_TRUE(link.coder.readString(str, sizeof str));
    EXPECT_TRUE(link.coder.readChar(c));
    EXPECT_TRUE(link.coder.readBool(b));
    EXPECT_TRUE(link.coder.readDouble(dd));
    EXPECT_TRUE(link.coder.readFloat(f));
    EXPECT_EQ(got[0], 0x0A);
    EXPECT_EQ(got[1], 0xFF);
    EXPECT_EQ(i16, -300);
    // The reader has turned 0x1A back into quotes.
    EXPECT_STREQ(str, "say \"hi\", then, go");
    EXPECT_EQ(c, 'x');
    EXPECT_TRUE(b);
    EXPECT_EQ(dd, -2.5);
    EXPECT_EQ(f, 0.125f);
    unsigned int none = 0;
    // All fields are used up, so one more read has to fail.
    EXPECT_FALSE(link.coder.readUint32(none));
}

// The reader takes lower-case hex digits as well. In the second field g is no hex digit, so
// reading even one byte fails.
TEST(AsciiCoder, LowerCaseHexAndBadDigits)
{
    Link link;
    putText(link.receive, "SE1:0aff,0g");
    MAL::UTI::RingBufferReadLockC lock(link.receive);
    eMsgType type{};
    unsigned short id = 0;
    AddressC s, d;
    ASSERT_TRUE(link.coder.readPreamble(type, id, s, d));
    unsigned char got[2] = {};
    EXPECT_TRUE(link.coder.readBuffer(got, 2));
    EXPECT_EQ(got[0], 0x0A);
    EXPECT_EQ(got[1], 0xFF);
    EXPECT_FALSE(link.coder.readBuffer(got, 1));
}

// One number that cannot be written spoils the whole frame: the next field, which is fine in
// itself, fails too, and so do finalising and committing. The values after the loop are large but
// still accepted, which puts the limit for a double between 999999999999999 and 1.0e16.
TEST(AsciiCoder, NumbersThatDoNotFitOrAreNotNumbersFailTheFrame)
{
    struct Case
    {
        const char* name;
        std::function<bool(AsciiCoderC&)> write;
    };
    const Case cases[] = {
        {"float too large", [](AsciiCoderC& c) { return c.writeFloat(3.0e23f); }},
        {"double too large", [](AsciiCoderC& c) { return c.writeDouble(1.0e16); }},
        {"NaN", [](AsciiCoderC& c) { return c.writeDouble(std::numeric_limits<double>::quiet_NaN()); }},
        {"infinity", [](AsciiCoderC& c) { return c.writeFloat(std::numeric_limits<float>::infinity()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh link per case, because the failure sticks to the frame being written.
        Link link;
        MAL::UTI::RingBufferWriteLockC guard(link.transmit);
        ASSERT_TRUE(link.coder.writePreamble(1, MSG_TYPE_EVENT, AddressC(), AddressC()));
        EXPECT_FALSE(c.write(link.coder));
        EXPECT_FALSE(link.coder.writeUint8(1));
        EXPECT_FALSE(link.coder.finalizeMessage());
        EXPECT_FALSE(guard.endWriting());
    }
    Link link;
    MAL::UTI::RingBufferWriteLockC guard(link.transmit);
    ASSERT_TRUE(link.coder.writePreamble(1, MSG_TYPE_EVENT, AddressC(), AddressC()));
    EXPECT_TRUE(link.coder.writeDouble(999999999999999.0));
    EXPECT_TRUE(link.coder.writeFloat(-9.0e20f));
}

// The handler doubles its argument, so 21 comes back as 42, which here happens to equal the
// message id, and 5 comes back as 10.
TEST(AsciiCoder, ChannelReadsTextFramesAfterTheBinaryCoderFailsAndAnswersThem)
{
    zodudiv_test::ChannelPair pair;
    AsciiCoderC textA(pair.a.transmit, pair.a.receive);
    AsciiCoderC textB(pair.b.transmit, pair.b.receive);
    pair.a.channel.installDataCoder(textA);
    pair.b.channel.installDataCoder(textB);
    pair.b.channel.addCommandCallback(42, [](ReceivedCommandC& command) {
        unsigned char v = 0;
        command.getReadLock().readUint8(v);
        command.getReply().writeUint8(static_cast<unsigned char>(v * 2));
    });
    // The coder is named explicitly here; the second command leaves it out and relies on the
    // default chosen below.
    CommandC command(42, pair.a.channel, &textA);
    command.writeUint8(21);
    EXPECT_EQ(command.sendAndWait(5000), SepOk);
    unsigned char answer = 0;
    EXPECT_TRUE(command.getReply().getReadLock().readUint8(answer));
    EXPECT_EQ(answer, 42);

    // Works on the same rings as textA but was never installed, so it is refused: the channel
    // selects among its installed coders only.
    AsciiCoderC notInstalled(pair.a.transmit, pair.a.receive);
    EXPECT_FALSE(pair.a.channel.selectDefaultDataCoder(notInstalled));
    EXPECT_TRUE(pair.a.channel.selectDefaultDataCoder(textA));
    CommandC byDefault(42, pair.a.channel);
    EXPECT_EQ(byDefault.getCoder(), &textA);
    byDefault.writeUint8(5);
    EXPECT_EQ(byDefault.sendAndWait(5000), SepOk);
    EXPECT_TRUE(byDefault.getReply().getReadLock().readUint8(answer));
    EXPECT_EQ(answer, 10);
}
