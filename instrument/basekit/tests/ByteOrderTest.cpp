/*
 * Checks helpers that write and read numbers, texts and bit fields in raw byte buffers, in little-
 * and big-endian order and in both bit orders. Byte helpers take the cursor by reference, so the
 * tests compare both the data and the distance the cursor moved. Bit fields go through a collector
 * that packs them and an extractor that must be given the same start bit, widths and bit order to
 * get them back. Range violations are observed through the text captured from the error logger,
 * which is compared as a whole, so the asserting source position and the sequence of assertions
 * matter too.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Bio/BSS_BIO_Align.h"
#include "Bss/Bss_Bio/BSS_BIO_BitCollector.h"
#include "Bss/Bss_Bio/BSS_BIO_BitExtractor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace BSS::BIO;
using testsupport::CaptureScope;
using Bytes = std::vector<unsigned char>;

namespace {

// Runs a writer on a zeroed scratch buffer and answers the bytes it wrote.
Bytes written(const std::function<void(unsigned char*&)>& write)
{
    // The writers get no length, so this size is the bound for new cases; the longest one here
    // emits 16 bytes.
    unsigned char buffer[32] = {};
    unsigned char* cursor = buffer;
    write(cursor);
    // The result ends where the writer left the cursor, so a writer that stores the right bytes
    // but advances wrongly gives a vector of the wrong length.
    return Bytes(buffer, cursor);
}

// Builds the expected log text for one failed assertion. The trailing newline belongs to it, so
// results can be joined with + to describe several assertions in sequence.
std::string assertLine(const char* file, int line, const char* text)
{
    return std::string("<<ASSERT at ") + file + "(" + std::to_string(line) + "): " + text + ">>\n";
}

// These paths go into exact string comparisons together with the asserting source position, so
// moving code in the asserting sources means updating the expectations.
constexpr const char* c_szAlign = "Source/Bss/Bss_Bio/BSS_BIO_Align";
constexpr const char* c_szBits = "Source/Bss/Bss_Bio/BSS_BIO_Reader";

} // namespace

TEST(ByteOrder, WritesWithTheirBytesAndRangeAssertions)
{
    const unsigned char wide[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // An out-of-range value is reported but still written, cut to its width: 0x1000000 gives 00 00
    // 00, and -8388609 (0xFF7FFFFF) gives FF FF 7F. The big-endian 24-bit writer takes its value
    // from the upper three bytes, so 0x12345600 gives 12 34 56 while an unshifted 0x123456 gives
    // 00 12 34. With 0x12 nothing would survive, hence its assertion; zero is exempt. Wide text
    // goes out as two-byte units plus a terminator, which comes on top of the limit: "AB" cut to 1
    // takes four bytes.
    const struct
    {
        const char* name;
        std::function<void(unsigned char*&)> write;
        Bytes bytes;
        std::string assertion;
    } cases[] = {
        {"u16 le", [](unsigned char*& c) { outUint16_t(c, 0x1234); }, {0x34, 0x12}, ""},
        {"i16 le", [](unsigned char*& c) { outInt16_t(c, -2); }, {0xFE, 0xFF}, ""},
        {"u24 le", [](unsigned char*& c) { outUint24_t(c, 0x123456); }, {0x56, 0x34, 0x12}, ""},
        {"u24 too big",
         [](unsigned char*& c) { outUint24_t(c, 0x1000000); },
         {0, 0, 0},
         assertLine(c_szAlign, 495, "outData <= 0x00ffffff")},
        {"i24 negative", [](unsigned char*& c) { outInt24_t(c, -8388608); }, {0x00, 0x00, 0x80}, ""},
        {"i24 too small",
         [](unsigned char*& c) { outInt24_t(c, -8388609); },
         {0xFF, 0xFF, 0x7F},
         assertLine(c_szAlign, 509, "int(0xff800000) <= outData && outData <= 0x007fffff")},
        {"i24 too big",
         [](unsigned char*& c) { outInt24_t(c, 0x800000); },
         {0x00, 0x00, 0x80},
         assertLine(c_szAlign, 509, "int(0xff800000) <= outData && outData <= 0x007fffff")},
        {"u32 le", [](unsigned char*& c) { outUint32_t(c, 0x11223344); }, {0x44, 0x33, 0x22, 0x11}, ""},
        {"u64 le",
         [](unsigned char*& c) { outUint64_t(c, 0x0102030405060708ull); },
         {8, 7, 6, 5, 4, 3, 2, 1},
         ""},
        {"float le", [](unsigned char*& c) { outFloat(c, 1.0f); }, {0x00, 0x00, 0x80, 0x3F}, ""},
        {"double le", [](unsigned char*& c) { outDouble(c, -2.0); }, {0, 0, 0, 0, 0, 0, 0, 0xC0}, ""},
        {"u16 be", [](unsigned char*& c) { outBEUint16_t(c, 0x1234); }, {0x12, 0x34}, ""},
        {"u24 be shifted",
         [](unsigned char*& c) { outBEUint24_t(c, 0x123456u << 8); },
         {0x12, 0x34, 0x56},
         ""},
        {"u24 be unshifted", [](unsigned char*& c) { outBEUint24_t(c, 0x123456); }, {0x00, 0x12, 0x34}, ""},
        {"u24 be small",
         [](unsigned char*& c) { outBEUint24_t(c, 0x12); },
         {0, 0, 0},
         assertLine(c_szAlign, 609, "(0 == outData) || (outData > 0x000000ff)")},
        {"u24 be zero", [](unsigned char*& c) { outBEUint24_t(c, 0); }, {0, 0, 0}, ""},
        {"i32 be", [](unsigned char*& c) { outBEInt32_t(c, -2); }, {0xFF, 0xFF, 0xFF, 0xFE}, ""},
        {"u64 be",
         [](unsigned char*& c) { outBEUint64_t(c, 0x0102030405060708ull); },
         {1, 2, 3, 4, 5, 6, 7, 8},
         ""},
        {"wide text cut", [](unsigned char*& c) { outWchar_t(c, L"AB", 1); }, {0x41, 0, 0, 0}, ""},
        {"wide text whole", [](unsigned char*& c) { outWchar_t(c, L"AB", 8); }, {0x41, 0, 0x42, 0, 0, 0}, ""},
        {"wide text null", [](unsigned char*& c) { outWchar_t(c, nullptr, 8); }, {0, 0}, ""},
        {"u128",
         [&wide](unsigned char*& c) { outUint128_t(c, wide); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         ""},
        {"u128 be",
         [&wide](unsigned char*& c) { outBEUint128_t(c, wide); },
         {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened inside the loop and before the writer runs, so that the captured text belongs to
        // this case alone.
        CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
        // The writer runs within this expectation; the log check has to come after it.
        EXPECT_EQ(c.bytes, written(c.write));
        EXPECT_EQ(c.assertion, capture.consumer().all());
    }
}

TEST(ByteOrder, ReadsSignExtendAndMoveTheCursor)
{
    const struct
    {
        const char* name;
        Bytes bytes;
        // Results are widened to double so that one table serves integer and floating types. Every
        // value used is exactly representable, which makes the equality check valid.
        std::function<double(const unsigned char*&)> read;
        double value;
        long moved; // cursor movement in bytes, negative for backward reads
    } cases[] = {
        {"i24 max", {0xFF, 0xFF, 0x7F}, [](const unsigned char*& c) { return inInt24_t(c); }, 8388607, 3},
        {"i24 min", {0x00, 0x00, 0x80}, [](const unsigned char*& c) { return inInt24_t(c); }, -8388608, 3},
        {"u24", {0x56, 0x34, 0x12}, [](const unsigned char*& c) { return inUint24_t(c); }, 0x123456, 3},
        {"i16", {0xFE, 0xFF}, [](const unsigned char*& c) { return inInt16_t(c); }, -2, 2},
        {"i32", {0xFE, 0xFF, 0xFF, 0xFF}, [](const unsigned char*& c) { return inInt32_t(c); }, -2, 4},
        {"i64",
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         [](const unsigned char*& c) { return static_cast<double>(inInt64_t(c)); },
         -2,
         8},
        {"float", {0x00, 0x00, 0x80, 0x3F}, [](const unsigned char*& c) { return inFloat(c); }, 1.0, 4},
        {"be u16", {0x12, 0x34}, [](const unsigned char*& c) { return inBEUint16_t(c); }, 0x1234, 2},
        {"be i16", {0xFF, 0xFE}, [](const unsigned char*& c) { return inBEInt16_t(c); }, -2, 2},
        {"be u32",
         {0x11, 0x22, 0x33, 0x44},
         [](const unsigned char*& c) { return inBEUint32_t(c); },
         0x11223344,
         4},
        {"be double",
         {0xC0, 0, 0, 0, 0, 0, 0, 0},
         [](const unsigned char*& c) { return inBEDouble(c); },
         -2.0,
         8},
        {"rev be u16",
         {0x12, 0x34},
         [](const unsigned char*& c) {
             // Reverse reads start on the last byte of the field and walk down. From index 1 the
             // two bytes are consumed and the cursor ends at index -1, which is the movement the
             // table expects.
             c += 1;
             return inRevBEUint16_t(c);
         },
         0x1234,
         -1},
        {"rev be u32",
         {0x11, 0x22, 0x33, 0x44},
         [](const unsigned char*& c) {
             // Index 3 is the last of four bytes; after the read the cursor again stands one
             // before the first.
             c += 3;
             return inRevBEUint32_t(c);
         },
         0x11223344,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* cursor = c.bytes.data();
        EXPECT_EQ(c.value, c.read(cursor));
        // Measured from the start of the data, not from where a reverse read began, so the reverse
        // cases give -1 whatever their width.
        EXPECT_EQ(c.moved, cursor - c.bytes.data());
    }
}

TEST(ByteOrder, TextsAndReversedBuffers)
{
    // Three two-byte units, A, B and the terminator, followed by a C that shows whether a reader
    // stops at the terminator.
    const Bytes units = {0x41, 0, 0x42, 0, 0, 0, 0x43, 0};
    const unsigned char* cursor = units.data();
    // The filler makes a missing terminator visible: without a zero written at index 2, the text
    // would compare as "AB##".
    wchar_t text[8] = {L'#', L'#', L'#', L'#'};
    // The count includes the terminator, so three units match the six bytes consumed below.
    EXPECT_EQ(3, inWchar_t(text, 8, cursor));
    EXPECT_EQ(std::wstring(L"AB"), text);
    EXPECT_EQ(6, cursor - units.data());

    cursor = units.data();
    wchar_t cut[2];
    EXPECT_EQ(2, inWchar_t(cut, 2, cursor)) << "n units read, the last one replaced by the terminator";
    EXPECT_EQ(std::wstring(L"A"), cut);
    EXPECT_EQ(0, inWchar_t(nullptr, 4, cursor));

    cursor = units.data();
    // Unlike the read above, this one consumes the full four units, eight bytes, although the
    // resulting text ends at the zero after B.
    EXPECT_EQ(std::wstring(L"AB"), std::wstring(static_cast<const wchar_t*>(inStringC(4, cursor))));
    EXPECT_EQ(8, cursor - units.data());

    const Bytes narrow = {'a', 0, 'b'};
    cursor = narrow.data();
    // The explicit length keeps the embedded zero; built from the literal alone, the expected
    // string would end after "a".
    EXPECT_EQ(std::string("a\0b", 3), inStdString(3, cursor));

    const Bytes field = {1, 2, 3, 4};
    // The source is read backwards, so the cursor starts on the last byte and ends one before the
    // first.
    cursor = field.data() + 3;
    unsigned char reversed[4];
    inRevInvByteBufferN(reversed, cursor, 4);
    EXPECT_EQ((Bytes{4, 3, 2, 1}), Bytes(reversed, reversed + 4));
    EXPECT_EQ(field.data() - 1, cursor);
}

TEST(ByteOrder, WideIntegersSplitAndJoin)
{
    const double twoTo32 = 4294967296.0;
    // A value is split into its low 32 bits and a two's complement high part of 6, 2 or 3 bits.
    // For -(2^32 + 5) that is -2 * 2^32 + (2^32 - 5), hence high 0x3E and low 0xFFFFFFFB. In these
    // cases the returned number is the magnitude's remainder modulo 2^32 once the magnitude
    // reaches 2^32, and 0 below that, as for 123 and -1.
    const struct
    {
        double value;
        double (*toWide)(const double*, unsigned char*, unsigned int*);
        double (*toDouble)(unsigned char, unsigned int);
        unsigned char high;
        unsigned int low;
        double returned;
    } cases[] = {
        {-1.0, doubleTOInt38, int38TODouble, 0x3F, 0xFFFFFFFFu, 0},
        {-twoTo32, doubleTOInt38, int38TODouble, 0x3F, 0, 0},
        {twoTo32 + 5, doubleTOInt38, int38TODouble, 0x01, 5, 5},
        {-(twoTo32 + 5), doubleTOInt38, int38TODouble, 0x3E, 0xFFFFFFFBu, 5},
        {-1.0, doubleTOInt34, int34TODouble, 0x03, 0xFFFFFFFFu, 0},
        {2 * twoTo32 - 1, doubleTOInt35, int35TODouble, 0x01, 0xFFFFFFFFu, twoTo32 - 1},
        {-3 * twoTo32, doubleTOInt35, int35TODouble, 0x05, 0, 0},
        {123.0, doubleTOInt34, int34TODouble, 0, 123, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A nonzero start value shows that the high byte is overwritten completely, including
        // where the expected part is 0.
        unsigned char high = 0xAA;
        unsigned int low = 0;
        EXPECT_EQ(c.returned, c.toWide(&c.value, &high, &low));
        EXPECT_EQ(c.high, high);
        EXPECT_EQ(c.low, low);
        // Joining the parts must restore the value, sign included.
        EXPECT_EQ(c.value, c.toDouble(high, low));
    }
    EXPECT_EQ(-1.0, int38TODouble(0xFF, 0xFFFFFFFFu)) << "the high part is masked to its six bits";
    EXPECT_EQ(-1.0, int38TODouble(0x3F, 0xFFFFFFFFu));
}

TEST(BitFields, BothOrdersPackAndUnpackFieldsAcrossBytes)
{
    for (const bool msbFirst : {true, false}) {
        SCOPED_TRACE(msbFirst);
        // Prefilled so that the zero expected after construction must come from the collector.
        unsigned char one = 0xAA;
        BitCollectorC collector(&one, 1, 0, msbFirst);
        EXPECT_EQ(0, one) << "the buffer starts zeroed";
        EXPECT_TRUE(collector.pushBitsUl(0b101, 3));
        EXPECT_TRUE(collector.pushBitsUl(0x1F, 5));
        // Most significant first, 101 fills the top bits and gives 10111111; otherwise it lands in
        // the lowest bits and gives 11111101.
        EXPECT_EQ(msbFirst ? 0xBF : 0xFD, one);

        unsigned char buffer[7];
        // Starting at bit 2, the fields end at 2 + 11 + 3 + 33 = 49 of 56 bits and cross several
        // byte borders.
        BitCollectorC fields(buffer, sizeof(buffer), 2, msbFirst);
        EXPECT_TRUE(fields.pushBitsUl(0x5A5, 11));
        EXPECT_TRUE(fields.skip(3));
        // The value needs 37 bits but 33 are pushed, so the upper ones are dropped and 0x34567890
        // comes back.
        EXPECT_TRUE(fields.pushBitsUll(0x1234567890ull, 33));
        EXPECT_EQ(49u, fields.getBitPosition());

        BitExtractorC extractor(buffer, static_cast<unsigned short>(sizeof(buffer)), 2u, msbFirst);
        EXPECT_EQ(0x5A5u, extractor.popBitsUl(11));
        EXPECT_TRUE(extractor.skip(3));
        EXPECT_EQ(0x1234567890ull & 0x1FFFFFFFFull, extractor.popBitsUll(33));
        // A zero-width read gives 0 and counts as a success.
        EXPECT_EQ(0u, extractor.popBitsUl(0));
        EXPECT_TRUE(extractor.isSuccess());
    }
}

TEST(BitFields, SignedFieldsAndTheMostNegativeCode)
{
    const struct
    {
        unsigned char byte;
        // Affects just the code with the sign bit alone set: 1000 in four bits reads as 8 instead
        // of -8, while 1111 stays -1.
        bool minIsPositive;
        long long value;
    } cases[] = {
        {0b10000000, false, -8}, {0b10000000, true, 8},  {0b11110000, false, -1},
        {0b11110000, true, -1},  {0b01110000, false, 7}, {0b01110000, true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        BitExtractorC extractor(&c.byte, 1, 0u, true);
        EXPECT_EQ(c.value, extractor.popBitsSl(4, c.minIsPositive));
    }
}

// A request that does not fit is refused whole: no bits are stored or consumed and the position
// stays, so a smaller request can still succeed afterwards.
TEST(BitFields, OverflowsAssertAndLeaveEverythingAsItWas)
{
    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    unsigned char one;
    BitCollectorC collector(&one, 1, 0, true);
    EXPECT_TRUE(collector.pushBitsUl(0xFF, 8));
    EXPECT_FALSE(collector.pushBitsUl(1, 1));
    EXPECT_EQ(1u, collector.getOverflow());
    EXPECT_FALSE(collector.skip(2));
    EXPECT_FALSE(collector.pushBitsUll(1, 3));
    // Refused bits add up over the calls, skips included: 1 + 2 + 3 = 6.
    EXPECT_EQ(6u, collector.getOverflow());
    EXPECT_EQ(0xFF, one);
    EXPECT_EQ(8u, collector.getBitPosition());

    const unsigned char data[1] = {0xF0};
    BitExtractorC extractor(data, 1, 0u, true);
    EXPECT_EQ(0u, extractor.popBitsUl(9));
    EXPECT_FALSE(extractor.isSuccess());
    EXPECT_EQ(0u, extractor.popBitsUll(9));
    EXPECT_FALSE(extractor.skip(9));
    EXPECT_EQ(0xFu, extractor.popBitsUl(4));
    // The state follows the latest operation, so a successful read clears the earlier failures;
    // check it after each read that matters.
    EXPECT_TRUE(extractor.isSuccess());
    // Start bit 9 lies beyond the single byte, so construction itself fails.
    BitExtractorC skipped(data, 1, static_cast<unsigned short>(9), true);
    EXPECT_FALSE(skipped.isSuccess());

    // One entry per refused call, in call order: three from the collector, three from the
    // extractor, and the last from the constructor, which asserts at the same place as skip.
    EXPECT_EQ(assertLine(c_szBits, 619, "false") + assertLine(c_szBits, 605, "false") +
                  assertLine(c_szBits, 749, "false") + assertLine(c_szBits, 886, "false") +
                  assertLine(c_szBits, 990, "false") + assertLine(c_szBits, 873, "false") +
                  assertLine(c_szBits, 873, "false"),
              capture.consumer().all());
}
