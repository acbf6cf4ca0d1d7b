/*
 * Exercises a store that writes values into a byte buffer, lowest byte first, and reads them back.
 * The buffer is either owned by the store, which may then enlarge it, or lent by the caller, in
 * which case its size is fixed. A round trip opens for writing, closes, and opens again for
 * reading, since a store that is already open refuses a second open. Misuse is answered in three
 * ways, by a return code, an OverflowExceptionC or a logged assertion, and the cases pin down
 * which one applies.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Bio/BSS_BIO_BinaryPersistency.h"
#include "Bss/Bss_Bio/BSS_BIO_BitExtractor.h"
#include "Bss/Bss_Bio/BSS_BIO_OverflowException.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace BSS::BIO;
using testsupport::CaptureScope;
using Bytes = std::vector<unsigned char>;

namespace {

// Copies the used part and leaves out spare capacity, so a buffer of 6 bytes with 5 written gives
// 5.
Bytes usedBytes(const BinaryPersistencyC& store)
{
    return Bytes(store.getBufferStart(), store.getBufferStart() + store.getUsedSize());
}

// The code of the OverflowExceptionC the call throws; 0 when it throws none.
int thrownCode(const std::function<void()>& call)
{
    // Exceptions of other types pass through and fail the test instead of being taken for a code.
    try {
        call();
    } catch (const OverflowExceptionC& error) {
        return error.getCode();
    }
    return 0;
}

// A store on a copy of the bytes, opened for reading over all of them.
struct ReadingStore
{
    // Relies on bytes being declared before store: members are initialised in declaration order,
    // and the store receives a pointer into the vector.
    explicit ReadingStore(Bytes content) : bytes(std::move(content)), store(bytes.size(), bytes.data())
    {
        store.setUsedSize(static_cast<unsigned int>(bytes.size()));
        store.open(PersistencyI::MODE_READ);
    }
    Bytes bytes;
    BinaryPersistencyC store;
};

} // namespace

TEST(BinaryPersistency, EdgeCases)
{
    const struct
    {
        const char* name;
        // Returns void, as the ASSERT macros require. A failed one leaves just its own case, and
        // the loop goes on with the next.
        std::function<void()> run;
    } cases[] = {
        {"an owned 4-byte store grows to 6 and reads back",
         [] {
             BinaryPersistencyC store(4);
             ASSERT_EQ(RC_OK, store.open(PersistencyI::MODE_WRITE));
             store.outUint32_t(0x11223344u, "value");
             // The first value fills the four bytes exactly, so this one forces the buffer to
             // grow.
             store.outUint8_t(0x55, "fifth");
             EXPECT_EQ(6u, store.getBufferSize());
             EXPECT_EQ((Bytes{0x44, 0x33, 0x22, 0x11, 0x55}), usedBytes(store));
             store.close();
             ASSERT_EQ(RC_OK, store.open(PersistencyI::MODE_READ));
             EXPECT_EQ(0x11223344u, store.inUint32_t());
             EXPECT_EQ(0x55, store.inUint8_t());
             // The buffer has a sixth byte, but reading stops at the five in use, so this throws.
             EXPECT_EQ(RC_PRECONDITION, thrownCode([&] { store.inUint8_t(); }));
             EXPECT_EQ(0x2000009, RC_PRECONDITION);
             EXPECT_EQ(0u, store.getRemainingUsedSize()) << "the failed read consumed nothing";
         }},
        {"a caller's 8-byte buffer refuses a ninth byte and keeps eight",
         [] {
             unsigned char buffer[8] = {};
             BinaryPersistencyC store(8, buffer);
             store.open(PersistencyI::MODE_WRITE);
             for (unsigned char i = 1; i <= 8; ++i) {
                 store.outUint8_t(i);
             }
             // Memory lent by the caller cannot be enlarged, so the store throws before anything
             // is written past its end.
             EXPECT_EQ(RC_PRECONDITION, thrownCode([&] { store.outUint8_t(9); }));
             EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8}), usedBytes(store));
             EXPECT_EQ(8u, store.getBufferSize());
         }},
        {"open twice and open(2)",
         [] {
             BinaryPersistencyC store(4);
             EXPECT_EQ(RC_OK, store.open(PersistencyI::MODE_WRITE));
             EXPECT_EQ(RC_FAILED, store.open(PersistencyI::MODE_WRITE));
             store.close();
             // The value 2 is refused as a mode; a store without a buffer gets the same code for a
             // valid mode.
             EXPECT_EQ(RC_INVALID_PARAM, store.open(static_cast<PersistencyI::ModeT>(2)));
             BinaryPersistencyC empty;
             EXPECT_EQ(RC_INVALID_PARAM, empty.open(PersistencyI::MODE_READ));
         }},
        {"a reserved region is filled later and refuses a third byte",
         [] {
             CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
             BinaryPersistencyC store(2);
             store.open(PersistencyI::MODE_WRITE);
             // Sets aside the first two bytes and hands back a store for them, while later writes
             // go behind: 2 + 1 + 4 = 7 bytes used.
             PersistencyI* region = store.reserveSpace(2);
             ASSERT_NE(nullptr, region);
             store.outUint8_t(7);
             store.outUint32_t(0xAABBCCDDu); // grows the buffer under the region
             EXPECT_EQ(7u, store.getUsedSize());
             // The region has to find its bytes in the enlarged buffer, so it must not depend on
             // the old address.
             region->outUint16_t(0x0102, "length");
             EXPECT_EQ((Bytes{0x02, 0x01, 7, 0xDD, 0xCC, 0xBB, 0xAA}), usedBytes(store));
             EXPECT_EQ(RC_PRECONDITION, thrownCode([&] { region->outUint8_t(3, "extra"); }));
             // A region cannot be opened by itself. The log holds this one assertion, so the
             // overflow before it was reported by exception alone.
             EXPECT_EQ(RC_FAILED, static_cast<BinaryPersistencyC*>(region)->open(PersistencyI::MODE_WRITE));
             EXPECT_EQ(
                 "<<ASSERT at Source/Bss/Bss_Bio/BSS_BIO_BinaryPersistency(1187): m_poParent == __null>>\n",
                 capture.consumer().all());
         }},
        {"inString over 61 62 00 00 63 00",
         [] {
             ReadingStore r({0x61, 0x62, 0x00, 0x00, 0x63, 0x00});
             EXPECT_EQ("ab", r.store.inString());
             // The second zero byte ends a string of no characters. The same result comes back at
             // the readable end, so an empty string does not tell the two apart.
             EXPECT_EQ("", r.store.inString());
             EXPECT_EQ("c", r.store.inString());
             EXPECT_EQ("", r.store.inString()) << "at the readable end";
         }},
        {"inString without a terminator reads to the end",
         [] {
             ReadingStore r({0x61, 0x62});
             EXPECT_EQ("ab", r.store.inString());
             EXPECT_EQ(0u, r.store.getRemainingUsedSize());
         }},
        {"outStringW and inStringW of AB",
         [] {
             BinaryPersistencyC store(2);
             store.open(PersistencyI::MODE_WRITE);
             store.outStringW(StringC(L"AB"), "text");
             EXPECT_EQ((Bytes{0x41, 0, 0x42, 0, 0, 0}), usedBytes(store));
             store.close();
             store.open(PersistencyI::MODE_READ);
             StringC back;
             // The result counts bytes, including the closing zero unit: three units of two bytes
             // make 6.
             EXPECT_EQ(6u, store.inStringW(back));
             EXPECT_EQ(std::wstring(L"AB"), std::wstring(static_cast<const wchar_t*>(back)));
         }},
        {"inStringW without a zero unit throws",
         [] {
             // One whole unit and half of another, with no zero unit. Unlike inString, the wide
             // version throws here instead of returning what it found.
             ReadingStore r({0x41, 0, 0x42});
             StringC text;
             EXPECT_EQ(RC_PRECONDITION, thrownCode([&] { r.store.inStringW(text); }));
         }},
        {"bools, signed bytes and wide values",
         [] {
             BinaryPersistencyC store(1);
             store.open(PersistencyI::MODE_WRITE);
             store.outBool(true);
             store.outInt8_t(-1);
             // Negative values check that the sign survives, above all at 24 bits, where it must
             // be extended into a wider integer on reading.
             store.outInt24_t(-2);
             store.outDouble(1.5);
             store.outInt64_t(-3);
             store.close();
             EXPECT_EQ(0x01, usedBytes(store).at(0));
             store.open(PersistencyI::MODE_READ);
             EXPECT_TRUE(store.inBool());
             EXPECT_EQ(-1, store.inInt8_t());
             EXPECT_EQ(-2, store.inInt24_t());
             EXPECT_EQ(1.5, store.inDouble());
             EXPECT_EQ(-3, store.inInt64_t());
             // outBool writes 1, but reading accepts 2 as true as well.
             ReadingStore two({0x02});
             EXPECT_TRUE(two.store.inBool());
         }},
        {"writes while reading and reads while writing only assert",
         [] {
             CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
             BinaryPersistencyC store(4);
             store.open(PersistencyI::MODE_WRITE);
             store.outUint16_t(0x0102);
             // A refused read returns 0 and is logged. The refused write below changes neither the
             // bytes nor the read position, as the value read after it shows.
             EXPECT_EQ(0, store.inUint8_t());
             store.close();
             store.open(PersistencyI::MODE_READ);
             store.outUint8_t(9);
             EXPECT_EQ(0x0102, store.inUint16_t());
             const std::vector<std::string> lines = capture.consumer().lines();
             // ASSERT protects the two index accesses that follow.
             ASSERT_EQ(2u, lines.size());
             EXPECT_NE(std::string::npos, lines[0].find("!\"Read not allowed!\""));
             EXPECT_NE(std::string::npos, lines[1].find("!\"Write not allowed!\""));
         }},
        {"buffer management answers misuse",
         [] {
             CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
             unsigned char buffer[4] = {1, 2, 3, 4};
             BinaryPersistencyC caller(4, buffer);
             // Ownership decides which call is allowed: resizeBuffer needs a buffer the store
             // owns, setBuffer one that it does not.
             EXPECT_EQ(RC_FAILED, caller.resizeBuffer(8)) << "not owning";
             EXPECT_EQ(RC_OK, caller.setBuffer(4, buffer));
             EXPECT_EQ(RC_FAILED, caller.setUsedSize(5));
             EXPECT_EQ(RC_OK, caller.setUsedSize(3));
             EXPECT_EQ(3u, caller.getUsedSize());
             BinaryPersistencyC owned(4);
             EXPECT_EQ(RC_FAILED, owned.setBuffer(4, buffer)) << "owning";
             EXPECT_EQ(RC_OK, owned.resizeBuffer(8));
             EXPECT_EQ(8u, owned.getBufferSize());
             owned.open(PersistencyI::MODE_WRITE);
             EXPECT_EQ(RC_FAILED, owned.resizeBuffer(2)) << "open";
             EXPECT_EQ(nullptr, owned.getCurrentBuffer());
             BinaryPersistencyC none;
             EXPECT_EQ(RC_PRECONDITION, thrownCode([&] { none.outUint8_t(1); }));
             EXPECT_EQ(RC_FAILED, none.setUsedSize(0));
             // Fewer lines than refused calls, so a return code can be the sole sign of misuse.
             EXPECT_EQ(2u, capture.consumer().lines().size());
         }},
        {"a caller's buffer opened for reading without a used size reads its whole length",
         [] {
             unsigned char buffer[3] = {5, 6, 7};
             BinaryPersistencyC store(3, buffer);
             store.open(PersistencyI::MODE_READ);
             EXPECT_TRUE(store.hasMoreToRead());
             EXPECT_EQ(3, store.getRemainingToRead());
             EXPECT_EQ(5, store.inUint8_t());
             // Starts at the store's current position, behind the 5 already read. It leaves that
             // position alone, so inNumByte still delivers the 6.
             BitExtractorC bits(store, 0, true);
             EXPECT_EQ(0x06u, bits.popBitsUl(8));
             Bytes two(2);
             store.inNumByte(2, two.data());
             EXPECT_EQ((Bytes{6, 7}), two);
             EXPECT_FALSE(store.hasMoreToRead());
         }},
    };
    for (const auto& c : cases) {
        // Adds the case name to failures raised inside the lambda, which do not mention it
        // themselves.
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(BinaryPersistency, ShiftBitsMakesTheFinalByteFromTheLastByteAlone)
{
    // Bytes 0x81 0x42 0xC3 with the first one read; shifted by 4, each new byte joins the high half of
    // its predecessor with the low half of its own byte.
    ReadingStore r({0x81, 0x42, 0xC3});
    EXPECT_EQ(0x81, r.store.inUint8_t());
    // Needs a byte that has been read, since that byte supplies the start of the first new one.
    // Reading then begins afresh, so three bytes follow although one was consumed before.
    ASSERT_TRUE(r.store.shiftBits(4));
    EXPECT_TRUE(r.store.ownsBuffer()) << "a store on a caller's buffer takes the new one as its own";
    EXPECT_EQ(3u, r.store.getBufferSize());
    // 0x81 >> 4 gives 0x08 and the low byte of 0x42 << 4 is 0x20, together 0x28.
    EXPECT_EQ(0x28, r.store.inUint8_t()); // (0x81 >> 4) | (0x42 << 4)
    EXPECT_EQ(0x34, r.store.inUint8_t()); // (0x42 >> 4) | (0xC3 << 4)
    EXPECT_EQ(0x0C, r.store.inUint8_t()); // 0xC3 >> 4 alone
    EXPECT_FALSE(r.store.hasMoreToRead()) << "the whole new buffer was readable";
    EXPECT_EQ((Bytes{0x81, 0x42, 0xC3}), r.bytes) << "the caller's bytes stay as they were";

    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    ReadingStore unread({1, 2});
    EXPECT_FALSE(unread.store.shiftBits(1)) << "nothing read yet";
    // Reads one byte so that the next two calls fail for their shift width and not for a missing
    // byte. Widths 0 and 8 are both refused, and the three refusals leave one log line apiece.
    unread.store.inUint8_t();
    EXPECT_FALSE(unread.store.shiftBits(8));
    EXPECT_FALSE(unread.store.shiftBits(0));
    EXPECT_EQ(3u, capture.consumer().lines().size());
}
