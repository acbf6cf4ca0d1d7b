/*
 * Feeds hand-built byte pieces to a ScanConverter and checks the chunks that come out, the state
 * left behind and the text logged. A test calls prepare() to choose mode and checks, sends bytes
 * through convert(), and unpacks the chunks with records() or rawRecords(). Time stamps and a
 * cut-off header carry over from one piece to the next, so the order of pieces matters. The last
 * tests cover the queue limit and the free logging functions, which depend on a living scan.
 */
#include "FpgaBoard.h"
#include "ScanConverter.h"
#include "edm/NimbraRawData.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

using namespace stream;
using testsupport::thrownText;
using tgx::Edm;
using tgx::EdmScan;

namespace {

using Records = std::vector<std::uint64_t>;
// Bit 47 marks an absolute time record. The time records that the converter inserts carry it too:
// 0x8001'2345'7005 is this bit plus the time 0x1'2345'7005.
constexpr std::uint64_t c_abs = 1ull << 47;

struct Conversion : testing::Test, FpgaBoard
{
    ScanConverter scan{logger};

    // The chunks one piece gives.
    std::vector<EdmScan::QueueElement> convert(Bytes bytes, bool raw, bool* result = nullptr)
    {
        const bool ok = raw ? scan.onRawScanDataAvailable(bytes.data(), static_cast<unsigned>(bytes.size()))
                            : scan.onScanDataAvailable(bytes.data(), static_cast<unsigned>(bytes.size()));
        // The result is separate from the chunks: a rejected piece gives false and still queues
        // one DataError chunk, so tests look at both.
        if (result) {
            *result = ok;
        }
        return scan.take();
    }
    std::vector<tgx::NimbraRawData::ChunkData> rawRecords(const std::vector<char>& chunk)
    {
        // A record takes 24 bytes, and the division drops an incomplete one at the end: 50 bytes
        // would give two records. The memcpy relies on ChunkData having exactly this size.
        std::vector<tgx::NimbraRawData::ChunkData> out(chunk.size() / 24);
        std::memcpy(out.data(), chunk.data(), out.size() * 24);
        return out;
    }
};

} // namespace

TEST_F(Conversion, DistanceItemsBecomeRecordsWithTheExtendedTime)
{
    struct Case
    {
        const char* name;
        std::uint64_t extendedBefore;
        Bytes piece;
        Records records;
        std::uint64_t extendedAfter;
    };
    // In the first row the item's 0x1005 is placed after the last known time 0x1'2345'6FF0, which
    // gives 0x1'2345'7005; that time goes out ahead of the item, whose top 16 bits are cleared. In
    // the second row 0x10 lies below 0xFFFF'FFF0, so the upper half steps from 0 to 1. In the
    // third row 0x20 lies above 0x10 and the upper half stays 7.
    const Case cases[] = {
        {"a measurement record first gets a time record",
         0x1'2345'6FF0ull,
         distance(0xFFFF'0000'0000'1005ull) + distance(0x0000'4000'0000'1010ull),
         {0x8001'2345'7005ull, 0x0000'0000'1005ull, 0x4000'0000'1010ull},
         0x1'2345'7010ull},
        {"an absolute record first gets none",
         0x0'FFFF'FFF0ull,
         distance(c_abs | 0x10ull) + distance(0x20ull),
         {c_abs | 0x10ull, 0x20ull},
         0x1'0000'0020ull},
        {"the absolute record keeps the upper half",
         0x7'0000'0010ull,
         distance(c_abs | 0x20ull),
         {c_abs | 0x20ull},
         0x7'0000'0020ull},
        {"fewer than 8 bytes give an empty chunk", 5, Bytes(7, 0xAB), {}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scan.prepare(Edm::DistanceOnly);
        scan.m_extendedTimeStamp = c.extendedBefore;
        const auto chunks = convert(c.piece, false);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].first, EdmScan::DataDistance);
        ASSERT_TRUE(chunks[0].second);
        EXPECT_EQ(records(*chunks[0].second), c.records);
        EXPECT_EQ(scan.m_extendedTimeStamp, c.extendedAfter);
    }
}

TEST_F(Conversion, RawHeadersAcrossPieces)
{
    scan.prepare(Edm::RawOnly);
    // The first piece ends inside the third header. The converter has to hold that tail back and
    // join it to the next piece.
    const Bytes all = header(0, 0x1000, 1) + header(1, 0x1100, 2) + header(0, 0xABC123456ull, 3);
    // 2.5 headers, then the rest.
    auto chunks = convert(Bytes(all.begin(), all.begin() + 256), true);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].first, EdmScan::DataRaw);
    auto records = rawRecords(*chunks[0].second);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(static_cast<unsigned>(records[0].timeStamp), 0x1000u);
    EXPECT_EQ(static_cast<unsigned>(records[1].frontEnd), 1u);
    EXPECT_EQ(static_cast<unsigned>(records[1].index), 2u);
    EXPECT_EQ(records[1].samples[3], 333u);
    chunks = convert(Bytes(all.begin() + 256, all.end()), true);
    ASSERT_EQ(chunks.size(), 1u);
    records = rawRecords(*chunks[0].second);
    ASSERT_EQ(records.size(), 1u);
    // A raw record keeps the low 32 bits of the time stamp, so 0xABC123456 becomes 0xBC123456.
    EXPECT_EQ(static_cast<unsigned>(records[0].timeStamp), 0xBC123456u);
    EXPECT_EQ(static_cast<unsigned>(records[0].index), 3u);
    chunks = convert(Bytes(), true);
    ASSERT_EQ(chunks.size(), 1u) << "an empty piece gives an empty raw chunk";
    EXPECT_TRUE(chunks[0].second->empty());
}

TEST_F(Conversion, TheRawTimeStampCheck)
{
    struct Case
    {
        std::uint32_t last;
        std::uint32_t current;
        bool accepted;
    };
    // The step from last to current is taken in 32 bits: 0x2000 passes, while 0x2001, no step and
    // a step back do not. A wrap counts as forward, as 0xFFFFFF00 to 0x100 is a step of 0x200. The
    // limit does not hold near the start of the count: 0 accepts 0x5000, and 0x1000 accepts
    // 0x3001.
    const Case cases[] = {
        {0, 0x5000, true},         {0x100000, 0x102000, true}, {0x100000, 0x102001, false},
        {0xFFFFFF00, 0x100, true}, {0x1000, 0x3001, true},     {0x1000, 0x1000, false},
        {0x20000, 0x1000, false},  {0x100000, 0x100001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.last << " -> " << c.current);
        scan.prepare(Edm::RawOnly, false, true, false);
        scan.m_lastRawTimeStamp = c.last;
        bool ok = false;
        std::vector<EdmScan::QueueElement> chunks;
        const std::string out = logged([&] { chunks = convert(header(0, c.current), true, &ok); });
        EXPECT_TRUE(ok) << "without abort the data go on";
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(rawRecords(*chunks[0].second).size(), 1u);
        // A rejected time stamp must not become the new reference, or one bad header would make
        // the good ones after it fail.
        EXPECT_EQ(scan.m_lastRawTimeStamp, c.accepted ? c.current : c.last);
        EXPECT_EQ(out.find("Inconsistent EDM raw data timestamp!") != std::string::npos, !c.accepted) << out;
    }
}

TEST_F(Conversion, ARejectedTimeStampIsReportedOnceAndAbortsOnlyWhenAsked)
{
    scan.prepare(Edm::RawOnly, false, true, false);
    // The first header sets the reference 0x100000. The next two are too far from it and are
    // rejected, while 0x100100 is measured from 0x100000 again and passes with a step of 0x100.
    const Bytes piece = header(0, 0x100000) + header(1, 0x200000) + header(0, 0x300000) + header(1, 0x100100);
    bool ok = false;
    std::vector<EdmScan::QueueElement> chunks;
    std::string out = logged([&] { chunks = convert(piece, true, &ok); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(rawRecords(*chunks.at(0).second).size(), 4u);
    EXPECT_EQ(scan.m_lastRawTimeStamp, 0x100100u) << "the last accepted one stays until one fits again";
    const auto first =
        out.find("Inconsistent EDM raw data timestamp! - current TS: 0x00200000; last TS: 0x00100000; "
                 "counter: 1; m_irqCount: 0");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("Inconsistent EDM raw data timestamp!", first + 1), std::string::npos)
        << "reported once";
    // The dumps show the samples in steps of 111 (0x6F) and end with the time stamp shifted left
    // by four bits: 0x00100000 appears as 0100 0000.
    EXPECT_NE(out.find("Last value   : 0000 006F 00DE 014D 01BC 022B 029A 0309 0378 0000 0000 0100 0000 "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Current value: 0000 006F 00DE 014D 01BC 022B 029A 0309 0378 0000 0000 0200 0000 "),
              std::string::npos)
        << out;

    // Only the fourth argument differs from the first run. With it set, the same piece gives one
    // error chunk in place of four records.
    scan.prepare(Edm::RawOnly, false, true, true);
    out = logged([&] { chunks = convert(piece, true, &ok); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].first, EdmScan::DataError);
    EXPECT_FALSE(chunks[0].second) << "the records of the piece are dropped";
}

TEST_F(Conversion, TheTestPatternCheck)
{
    struct Case
    {
        const char* name;
        Bytes piece;
        bool ok;
        const char* report;
        const char* dump;
    };
    // An item is 8 bytes: word A with the front end (0 or 4 in the dumps), then word B with the
    // count. So 8 * 5 + 4 is the low byte of word B of item 5. The pattern before it used 13
    // counts, so this one starts at 0x7FD and item 5 should hold 0x802; it now holds 0x803.
    Bytes wrong = pattern(1, 0x7F0 + 13);
    wrong[8 * 5 + 4] += 1; // word B of item 5 one too high
    Bytes strange = pattern(0, 0x10);
    strange[8 * 2] = 0x04; // item 2 names front end 2
    Bytes top = pattern(0, 0, 2);
    // Bytes 4 to 7 are word B of item 0, lowest byte first, and read 0x7FFFFFFF together. The
    // count due next is 2147483648, the number in the report.
    top[4] = top[5] = top[6] = 0xFF;
    top[7] = 0x7F; // the first word B is the largest int: counting on from it must not overflow
    // The first row interleaves the front ends, which can pass only with a separate count for
    // each. Front end 0 starts at 0xFFA and reaches 4095 at its sixth item.
    const Case cases[] = {
        {"both front ends count on their own, across 4095",
         pattern(0, 0xFFA) + pattern(1, 0x7F0) + pattern(0, 0xFFA + 13) + pattern(1, 0x7F0 + 13), true,
         nullptr, nullptr},
        {"word B one too high", pattern(1, 0x7F0) + wrong, false,
         "Inconsistent EDM data! - len: 208; remaining: 0; counter: 2051; m_irqCount: 0",
         "0004 07FD 0004 07FE 0004 07FF 0004 0800 0004 0801 0004 0803 "},
        {"an item of the other front end", strange, false,
         "Inconsistent EDM data! - len: 104; remaining: 0; counter: 18; m_irqCount: 0",
         "0000 0010 0000 0011 0004 0012 0000 0013 "},
        {"a first word B at the top of the int range", top, false,
         "Inconsistent EDM data! - len: 16; remaining: 0; counter: 2147483648; m_irqCount: 0",
         "0000 7FFFFFFF 0000 0001 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scan.prepare(Edm::RawOnly, true, true);
        bool ok = false;
        std::vector<EdmScan::QueueElement> chunks;
        const std::string out = logged([&] { chunks = convert(c.piece, true, &ok); });
        EXPECT_EQ(ok, c.ok);
        ASSERT_EQ(chunks.size(), 1u);
        if (c.ok) {
            EXPECT_EQ(rawRecords(*chunks[0].second).size(), 4u);
            EXPECT_EQ(out.find("Inconsistent"), std::string::npos) << out;
        } else {
            EXPECT_EQ(chunks[0].first, EdmScan::DataError);
            EXPECT_NE(out.find(c.report), std::string::npos) << out;
            EXPECT_NE(out.find(c.dump), std::string::npos) << out;
        }
    }
}

TEST_F(Conversion, MixedPiecesWithTheirDistanceItems)
{
    scan.prepare(Edm::RawAndDistance);
    const std::uint64_t d1 = 0x0123'4567'0ABCull;
    const std::uint64_t d2 = 0x0000'0000'0DEFull;
    // These times need more than 32 bits. The raw records keep the low half, while the time record
    // holds bit 47 plus the full 0x5'0000'1000.
    const Bytes piece =
        header(0, 0x5'0000'1000ull, 1, true) + distance(d1) + header(1, 0x5'0000'1100ull, 2, true);
    auto chunks = convert(piece, true);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].first, EdmScan::DataDistance) << "the distance chunk first";
    EXPECT_EQ(records(*chunks[0].second), (Records{0x8005'0000'1000ull, d1}));
    EXPECT_EQ(chunks[1].first, EdmScan::DataRaw);
    auto raw = rawRecords(*chunks[1].second);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned>(raw[0].timeStamp), 0x1000u);
    EXPECT_EQ(raw[1].samples[2], 222u);
    // The header ended with the piece: its distance item opens the next one, after a time record.
    chunks = convert(distance(d2) + header(0, 0x5'0000'1200ull, 3, true) + distance(d1), true);
    ASSERT_EQ(chunks.size(), 2u);
    // The piece gets one time record, from the last header of the piece before. The header 0x1200
    // between d2 and d1 adds none.
    EXPECT_EQ(records(*chunks[0].second), (Records{0x8005'0000'1100ull, d2, d1}));
    EXPECT_EQ(rawRecords(*chunks[1].second).size(), 1u);
}

TEST_F(Conversion, TheMixedFirstValueFixDropsTheRawRecordsOfThePieceSoFar)
{
    scan.prepare(Edm::RawAndDistance);
    // The second header's time 0x1000 lies below the first one's 0x2000, which triggers the fix.
    // The time record is then built from 0x1000, and distance item 1 disappears along with both
    // raw records read so far. Items 2 and 3 and the header 0x1100 remain.
    const Bytes piece = header(0, 0x2000, 1, true) + distance(1) + header(1, 0x1000, 2, true) + distance(2) +
                        header(0, 0x1100, 3, true) + distance(3);
    std::vector<EdmScan::QueueElement> chunks;
    const std::string out = logged([&] { chunks = convert(piece, true); });
    EXPECT_NE(out.find("EDM time stamp first-value inconsistency detected and fixed!"), std::string::npos)
        << out;
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(records(*chunks[0].second), (Records{0x8000'0000'1000ull, 2, 3}));
    const auto raw = rawRecords(*chunks[1].second);
    ASSERT_EQ(raw.size(), 1u) << "the records before the fix are dropped";
    EXPECT_EQ(static_cast<unsigned>(raw[0].timeStamp), 0x1100u);
}

TEST_F(Conversion, The501stChunkRaisesTheQueueAssertion)
{
    for (std::size_t i = 0; i < EdmScan::MAX_DATA_QUEUE_SIZE; ++i) {
        scan.enqueueChunkDataBuffer(EdmScan::DataRaw, nullptr);
    }
    // The size is checked before the entry is added, which is why the depth is still 500
    // afterwards.
    EXPECT_EQ(
        thrownText<std::runtime_error>([&] { scan.enqueueChunkDataBuffer(EdmScan::DataRaw, nullptr); }),
        "Failed assertion 'm_dataQueue.size() < MAX_DATA_QUEUE_SIZE' Data queue size reached its maximum, "
        "abort the measurement @[src/lib/edm/EdmScan:924]");
    EXPECT_EQ(scan.queueDepth(), 500u);
    scan.clearDataQueue();
    EXPECT_FALSE(scan.hasData());
}

TEST_F(Conversion, TheFreeLoggingFunctionsUseTheLatestScanLogger)
{
    const std::string out = logged([] {
        edm_error("e %d", 1);
        edm_warn("w %s", "two");
        edm_pr_info("i");
    });
    EXPECT_NE(out.find("\"F\":\"edm_error\", \"M\":\"e 1\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"F\":\"edm_warn\", \"M\":\"w two\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"F\":\"edm_pr_info\", \"M\":\"i\""), std::string::npos) << out;
    EXPECT_EQ(edm_debug_flg, 0);
}

// This is a plain TEST because the Conversion fixture would keep a scan alive, and a logger with
// it. Building and destroying a scan first shows that its destructor withdraws the logger.
TEST(FreeLogging, WithoutAScanTheFunctionsThrow)
{
    {
        FpgaBoard fpga;
        ScanConverter scan(fpga.logger);
    }
    EXPECT_EQ(thrownText<std::logic_error>([] { edm_error("x"); }),
              "Failed assertion: 'g_logger != nullptr' @[src/lib/edm/EdmScan:71]");
    EXPECT_EQ(thrownText<std::logic_error>([] { edm_dbg("x"); }),
              "Failed assertion: 'g_logger != nullptr' @[src/lib/edm/EdmScan:79]");
    EXPECT_EQ(thrownText<std::logic_error>([] { edm_pr_info("x"); }),
              "Failed assertion: 'g_logger != nullptr' @[src/lib/edm/EdmScan:87]");
    EXPECT_EQ(thrownText<std::logic_error>([] { edm_warn("x"); }),
              "Failed assertion: 'g_logger != nullptr' @[src/lib/edm/EdmScan:95]");
}
