/*
 * Feeds hand-made distance and raw chunks to measurementDataConsumer and checks its result code,
 * counters, printed text and stored bytes. Small builders pack records into the byte layout of a
 * chunk. The fixture's consume queues the chunks, runs the consumer on the test's own thread and
 * returns what it wrote as an Outcome. Tests steer the consumer through the shared params, which
 * have to be set before consume is called. The table-driven tests send their cases one after
 * another through the same scan object, so they rely on each call draining the queue.
 */
#include "MeasurementConsumer.h"
#include "PlainOutput.h"

#include "datadirectory/DataDirectory.h"
#include "edm/EdmScan.h"
#include "edm/NimbraRawData.h"
#include "tavdevsim/SimBoard.h"
#include "tavrinolog/TavrinoLogger.h"
#include "testsupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

using Bytes = std::vector<char>;
using RawRecord = tgx::NimbraRawData::ChunkData;
// Top bit of a 48-bit distance record. With it set, the low 32 bits carry an absolute time instead
// of the relative time, gain and front end that measurement() packs.
constexpr std::uint64_t c_abs = 1ull << 47;

// Packs a relative record: time in bits 0-11, gain in 12-13, front end in 14, intensity in 15-26,
// tau from bit 27. Nothing is masked, so a time above 4095 would spill into the gain bits and a
// tau of more than 20 bits would reach the absolute flag.
std::uint64_t measurement(unsigned relTime, unsigned gain = 0, unsigned frontEnd = 0, unsigned intensity = 0,
                          unsigned tau = 0)
{
    return relTime | (std::uint64_t{gain} << 12) | (std::uint64_t{frontEnd} << 14) |
           (std::uint64_t{intensity} << 15) | (std::uint64_t{tau} << 27);
}

// Writes each record as six bytes, lowest byte first, and drops bits 48-63. For example c_abs |
// 0x1000 becomes 00 10 00 00 00 80.
Bytes distance(const std::vector<std::uint64_t>& records)
{
    Bytes out;
    for (const std::uint64_t r : records) {
        for (int b = 0; b < 6; ++b) {
            out.push_back(static_cast<char>((r >> (8 * b)) & 0xFF));
        }
    }
    return out;
}

// Builds a raw record that passes the pattern check: sample k holds 2 * k, so the nine samples run
// from 0 to 0x10. The default index 'S' is the 83 seen in the printed lines; it is odd, so the raw
// consistency check needs another index.
RawRecord pattern(std::uint8_t frontEnd, std::uint32_t timeStamp = 1000, std::uint8_t index = 'S')
{
    RawRecord r{};
    for (unsigned k = 0; k < 9; ++k) {
        r.samples[k] = static_cast<std::uint16_t>(2 * k);
    }
    r.timeStamp = timeStamp;
    r.index = index;
    r.frontEnd = frontEnd;
    return r;
}

Bytes raw(const std::vector<RawRecord>& records)
{
    Bytes out(records.size() * sizeof(RawRecord));
    // An empty vector may hand out a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (!records.empty()) {
        std::memcpy(out.data(), records.data(), out.size());
    }
    return out;
}

std::vector<RawRecord> timeStamps(const std::vector<std::uint32_t>& stamps)
{
    std::vector<RawRecord> out;
    for (const std::uint32_t t : stamps) {
        // The index must be even here, because the raw consistency check reports odd ones; 2 keeps
        // the time stamps as the sole thing under test.
        out.push_back(pattern(0, t, 2));
    }
    return out;
}

// The consumer writes into result, missing and gains through its context, so the zeros here are
// what a test sees when the consumer leaves them alone.
struct Outcome
{
    int result = 0;
    int missing = 0;
    GainCounters gains{};
    std::string out;
    std::string err;
};

// The consumer on a queue the test fills: it drains it and ends at the wait after the last chunk.
struct Consumer : testing::Test
{
    // Queues all chunks first, since the consumer runs on this same thread and nothing could add
    // data later. Both captures must be fetched before the next call, as gtest allows one active
    // capture per stream. Log records are removed from stdout only; stderr is returned as it came,
    // which lets tests demand that it is empty.
    Outcome consume(const std::vector<std::pair<tgx::EdmScan::DataType, Bytes>>& chunks,
                    tgx::DataDirectory* directory = nullptr)
    {
        for (const auto& [type, bytes] : chunks) {
            scan.enqueueChunkDataBuffer(type, std::make_shared<Bytes>(bytes));
        }
        Outcome o;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        measurementDataConsumer(ConsumerContext{scan, directory, params, o.result, o.gains, o.missing});
        o.err = testing::internal::GetCapturedStderr();
        o.out = withoutLogRecords(testing::internal::GetCapturedStdout());
        return o;
    }

    // The order of these members matters: scope is built from board and scan from logger, and
    // destruction in reverse order keeps each of them alive longer than its user.
    tavdevsim::SimBoard board;
    tgx::devio::BackendScope scope{board};
    tgx::TavrinoLogger logger{"consumertest"};
    tgx::EdmScan scan{logger};
    TestToolParams params = [] {
        TestToolParams p;
        p.quiet = true;
        return p;
    }();
};

constexpr auto Distance = tgx::EdmScan::DataDistance;
constexpr auto Raw = tgx::EdmScan::DataRaw;

} // namespace

TEST_F(Consumer, StoresEveryChunkWithItsHeaderInOneScanEntry)
{
    testsupport::TempDir dir;
    tgx::DataDirectory directory(dir.path().string(), logger, true);
    params.saveData = true;
    params.dataMode = tgx::Edm::DistanceOnly;
    const Bytes first = distance(std::vector<std::uint64_t>(10, measurement(1)));
    const Bytes second = distance(std::vector<std::uint64_t>(20, measurement(2)));
    consume({{Distance, first}, {Distance, second}}, &directory);

    const auto entries = directory.getAllEntries();
    ASSERT_EQ(entries.size(), 1u);
    const tgx::DataEntry& entry = entries.front().second;
    EXPECT_EQ(entry.type(), tgx::DataEntry::SCAN);
    const auto payload = directory.getDataForUuid(entries.front().first, 1000, 0);
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload->size(), 8u + 60 + 8 + 120);
    // Eight header bytes precede each chunk: the first is the data type, the last four are the
    // payload size, lowest byte first. Ten records of 6 bytes give 60 = 0x3c. The explicit length
    // 8 is needed because the literal contains zero bytes, at which std::string would otherwise
    // stop.
    EXPECT_EQ(payload->substr(0, 8), std::string("\x01\x08\x01\x01\x3c\x00\x00\x00", 8));
    EXPECT_EQ(payload->substr(8, 60), std::string(first.begin(), first.end()));
    // The second header starts at 8 + 60 = 68 and announces 20 * 6 = 120 = 0x78 bytes, which then
    // begin at 76.
    EXPECT_EQ(payload->substr(68, 8), std::string("\x01\x08\x01\x01\x78\x00\x00\x00", 8));
    EXPECT_EQ(payload->substr(76), std::string(second.begin(), second.end()));
    // Finished before its data came, with its scanning counters unset.
    const auto& sequence = directory.getSequenceForId(entry.seqNr()).getProto();
    EXPECT_EQ(sequence.state(), tavrino::app::SeqInfoMessage::FINISHED);
    EXPECT_EQ(sequence.scanning_total(), 0u);
    EXPECT_EQ(sequence.scanning_done(), 0u);
}

TEST_F(Consumer, RawChunksAreStoredAsType3)
{
    testsupport::TempDir dir;
    tgx::DataDirectory directory(dir.path().string(), logger, true);
    params.saveData = true;
    consume({{Raw, raw({pattern(0), pattern(1)})}}, &directory);
    const auto entries = directory.getAllEntries();
    ASSERT_EQ(entries.size(), 1u);
    const auto payload = directory.getDataForUuid(entries.front().first, 1000, 0);
    // Two raw records of 24 bytes each make 48, which is the 0x30 in the header below.
    ASSERT_EQ(payload->size(), 8u + 48);
    EXPECT_EQ(payload->substr(0, 8), std::string("\x03\x08\x01\x01\x30\x00\x00\x00", 8));
}

TEST_F(Consumer, DistanceCheck)
{
    // In the missing-value case front end 1 delivers at 1100 and 2100 with nothing from front end
    // 0 in between; the step of 1000 ticks is the nominal one, so one value counts as missing and
    // the result stays 0. In the jump case the step grows from 1000 to 2000 ticks, 100 kHz to 50
    // kHz, which is printed as -50.0kHz but does not change the result either.
    struct Case
    {
        const char* name;
        tgx::Edm::NimbraChannel channel;
        std::vector<std::uint64_t> records;
        int result;
        int missing;
        const char* message;
    };
    // 1e8 / 1000 ticks = 100 kHz per front end.
    const Case cases[] = {
        {"steady rate",
         tgx::Edm::Nimbra1,
         {measurement(100), measurement(1100), measurement(2100)},
         0,
         0,
         nullptr},
        {"the same front end twice at the nominal rate counts a missing value",
         tgx::Edm::NimbraBoth,
         {measurement(100, 0, 1), measurement(600, 0, 0), measurement(1100, 0, 1), measurement(2100, 0, 1)},
         0,
         1,
         nullptr},
        {"a jump of the rate on one front end is printed",
         tgx::Edm::Nimbra1,
         {measurement(100), measurement(1100), measurement(3100)},
         0,
         0,
         "Inconsistent WFD speed (delta speed = -50.0kHz)!\n"},
        {"an absolute time below the last one",
         tgx::Edm::Nimbra1,
         {c_abs | 0x5000, c_abs | 0x4000},
         105,
         0,
         "Inconsistent WFD ABS timestamp -> lower than last abs TS!\n"},
        {"an absolute time below the reconstructed one",
         tgx::Edm::Nimbra1,
         {c_abs | 0x5000, measurement(0xFFF), measurement(0x10), c_abs | 0x5100},
         105,
         0,
         "Inconsistent WFD ABS timestamp -> lower than last rel. TS!\n"},
        {"the 32-bit absolute time wraps",
         tgx::Edm::Nimbra1,
         {c_abs | 0xFFFFFF00ull, c_abs | 0x10},
         0,
         0,
         nullptr},
    };
    // In the reconstructed-time case, 0xFFF after the absolute 0x5000 means 0x5FFF, and 0x10 then
    // wraps the 12 bits to 0x6010. The absolute 0x5100 is above the last absolute time but below
    // 0x6010, so only the second message fits. In the wrap case 0xFFFFFF00 to 0x10 is a forward
    // step of 0x110 ticks, not a decrease.
    params.consistencyCheck = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.nimbraChannel = c.channel;
        const Outcome o = consume({{Distance, distance(c.records)}});
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.missing, c.missing);
        // A case without a message demands an empty stderr, so an unexpected warning fails it even
        // if the result code is right.
        if (c.message) {
            EXPECT_THAT(o.err, HasSubstr(c.message));
        } else {
            EXPECT_EQ(o.err, "");
        }
    }
}

TEST_F(Consumer, RawCheck)
{
    struct Case
    {
        const char* name;
        std::vector<RawRecord> records;
        int result;
        const char* message;
    };
    // Value numbers in the messages count from 1, so the record at position 2 is reported as value
    // 000003.
    std::vector<RawRecord> odd = timeStamps({100, 200, 300});
    odd[2].index = 3;
    const Case cases[] = {
        {"steady time stamps", timeStamps({1000, 1100, 1200, 1300}), 0, nullptr},
        {"a step off by more than a tenth", timeStamps({1000, 1100, 1200, 1330}), 105,
         "Found timer inconsistency: value 000004 with dt=130 (OK: min dt=100; max dt=100)\n"},
        {"one record fails without a message", timeStamps({1000}), 105, nullptr},
        {"zero time stamps at the start", timeStamps({0, 100, 200}), 105, "Found 0 timestamps at start!\n"},
        {"an odd index", odd, 105, "Found not even pos index value 000003!\n"},
        {"a decreasing time stamp", timeStamps({1000, 1100, 1050}), 105,
         "Found decreasing timestamp for value 000003 (current: 1050; last: 1100)!\n"},
        {"a zero time stamp later", timeStamps({1000, 1100, 0}), 105,
         "Found 0 timestamp for value 000003!\n"},
    };
    // The step case has differences of 100, 100 and 130: the first two set the range of 100 to
    // 100, and 130 lies outside a tenth of it. A single record has no difference to judge, which
    // is why it fails with 105 and no text.
    params.consistencyCheck = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = consume({{Raw, raw(c.records)}});
        EXPECT_EQ(o.result, c.result);
        if (c.message) {
            EXPECT_THAT(o.err, HasSubstr(c.message));
        } else {
            EXPECT_EQ(o.err, "");
        }
    }
}

TEST_F(Consumer, TestPatternCheck)
{
    // Front end 1 is printed as Nimbra 2, and sample 4 shows as 09 where the pattern has 08.
    RawRecord wrong = pattern(1);
    wrong.samples[4] = 9;
    // Four records against one differ by 3. That exceeds the default threshold of 2 but not a
    // threshold of 3, so the same chunk serves to show which threshold was really applied.
    std::vector<RawRecord> unequal(4, pattern(0));
    unequal.push_back(pattern(1));
    struct Case
    {
        const char* name;
        std::string threshold;
        std::vector<RawRecord> records;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"equal counts", "", {pattern(0), pattern(1), pattern(0), pattern(1)}, 0, nullptr},
        {"a wrong sample",
         "",
         {pattern(0), wrong, pattern(0)},
         112,
         "Nimbra test data pattern is NOT OK!\nNimbra:2; Idx: 83;\t0:00; 1:02; 2:04; 3:06; 4:09; 5:0A; 6:0C; "
         "7:0E; "
         "8:10; \n"},
        {"a difference above the default threshold", "", unequal, 112,
         "Nimbra test data not equally distributed! Nimbra1: 4; Nimbra2: 1\n"},
        {"a threshold of 3 admits it", "3", unequal, 0, nullptr},
        {"a threshold of 0 uses 2", "0", unequal, 112,
         "Negative threshold values are not allowed. Default value is used.\n"},
        {"a threshold that is no number uses 2", "x1", unequal, 112, "Invalid threshold value 'x1'"},
        {"a threshold beyond int uses 2", "99999999999", unequal, 112, "Default value is used."},
        {"an empty chunk", "", {}, 112, nullptr},
    };
    params.operation = Operation::DataTest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.dataTestThreshold = c.threshold;
        const Outcome o = consume({{Raw, raw(c.records)}});
        EXPECT_EQ(o.result, c.result);
        // Unlike in the two consistency checks, stderr is not compared when a case has no message;
        // the empty chunk is judged by its code 112 alone.
        if (c.message) {
            EXPECT_THAT(o.err, HasSubstr(c.message));
        }
    }
}

TEST_F(Consumer, DistanceChunksNeverGoThroughThePatternCheck)
{
    params.operation = Operation::DataTest;
    EXPECT_EQ(consume({{Distance, distance({measurement(1)})}}).result, 0);
}

TEST_F(Consumer, GainCountersOfTheGainSwitchTest)
{
    params.operation = Operation::GainSwitchTest;
    const Outcome o =
        consume({{Distance, distance({measurement(1, 0, 0), measurement(2, 1, 0), measurement(3, 1, 0),
                                      measurement(4, 3, 1), c_abs | 5})}});
    // The slot is 4 * front end + gain: gain 3 on front end 1 lands in slot 7. The absolute record
    // has zero in its gain and front end bits, so counting it by mistake would turn slot 0 into 2.
    EXPECT_EQ(o.gains, (GainCounters{1, 2, 0, 0, 0, 0, 0, 1}));
}

TEST_F(Consumer, CountsAgainstTheRequestedNumber)
{
    // Raw mode counts only raw records: the distance chunk does not end the run.
    params.maxMeasurements = 2;
    testsupport::TempDir dir;
    tgx::DataDirectory directory(dir.path().string(), logger, true);
    params.saveData = true;
    // Three distance records would already exceed the limit of 2 if they counted. The first raw
    // chunk reaches it exactly, so the last chunk has to stay in the queue.
    consume({{Distance, distance({1, 2, 3})}, {Raw, raw({pattern(0), pattern(1)})}, {Raw, raw({pattern(0)})}},
            &directory);
    const auto entries = directory.getAllEntries();
    ASSERT_EQ(entries.size(), 1u);
    // Both consumed chunks are stored, each with its own header: 3 * 6 = 18 distance bytes and 2 *
    // 24 = 48 raw bytes.
    EXPECT_EQ(directory.getDataForUuid(entries.front().first, 1000, 0)->size(), 8u + 18 + 8 + 48);
    EXPECT_TRUE(scan.hasData());
}

TEST_F(Consumer, PrintsTheRecords)
{
    params.quiet = false;
    const Outcome o =
        consume({{Distance, distance({c_abs | 0x1000, measurement(0x100, 2, 1, 0x123, 0x12000)})},
                 {Raw, raw({pattern(0, 0x1000), pattern(1, 0x1400)})}});
    EXPECT_THAT(o.out, HasSubstr("WFD data:\n800000001000; 00 10 00 00 00 80 \n"));
    // The relative time 0x100 follows the absolute 0x1000, so the step is 256 ticks and 1e8 / 256
    // gives 390.6 kHz. Tau 0x12000 is 73728, and 73728 / 2048 gives the 36.000.
    EXPECT_THAT(o.out,
                HasSubstr("09000091E100; 00 E1 91 00 00 09 ; tau=12000 (36.000, -4.942m); int.=123 ( 291); "
                          "V=1; G=2; F=390.6kHz\n"));
    EXPECT_THAT(o.out,
                HasSubstr("000001 -> ID:0; TS:001000; Idx: 83;\t0:000; 1:002; 2:004; 3:006; 4:008; 5:00A; "
                          "6:00C; 7:00E; 8:010; \n"));
    // The rate needs a preceding record, so it appears from the second line on: 0x1400 - 0x1000 =
    // 1024 ticks, or 97.7 kHz.
    EXPECT_THAT(o.out,
                HasSubstr("000002 -> ID:1; TS:001400; Idx: 83;\t0:000; 1:002; 2:004; 3:006; 4:008; 5:00A; "
                          "6:00C; 7:00E; 8:010; F=97.7kHz\n"));
}

TEST_F(Consumer, TheStopFlagAbortsTheMeasurement)
{
    // The flag is global to the process, so it is cleared again right after the call and does not
    // carry over into later tests.
    g_stopRangeprobe.store(true);
    consume({{Distance, distance({1})}});
    g_stopRangeprobe.store(false);
    // The abort flag makes the wait answer at once.
    EXPECT_FALSE(scan.waitForData().second);
}
