/*
 * Checks the six-byte measurement record and the codec that packs streams of such records into
 * codes of two to six bytes. pack() and unpack() wrap the codec with buffers of sufficient size,
 * and lossy() gives the record expected back, since packing reduces the intensity. A hand-worked
 * stream fixes the exact bytes, smaller streams test one rule each, and random streams test the
 * rules together. How a record is coded depends on those before it, so the order of records within
 * a stream matters.
 */
#include "edm/ChunkDataNimbra.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using tgx::EDM::ChunkDataNimbra;

namespace {

TEST(ChunkDataNimbra, FieldsSitAtTheirBitsOfTheLittleEndianValue)
{
    // Each argument fills a different bit pattern, so a field at the wrong place changes the
    // value. From bit 0 up they are relTime (12 bits), gain (2), frontEnd (1), intensity (12), tau
    // (19) and auxFlag (1).
    auto r = ChunkDataNimbra::measurement(0xABC, 2, 1, 0x9A5, 0x5A5A5, 1);
    std::uint64_t v =
        0xABC | (2ULL << 12) | (1ULL << 14) | (0x9A5ULL << 15) | (0x5A5A5ULL << 27) | (1ULL << 46);
    EXPECT_EQ(r.value(), v);
    unsigned char expected[6];
    for (int i = 0; i < 6; ++i)
        expected[i] = static_cast<unsigned char>(v >> (8 * i));
    EXPECT_EQ(std::memcmp(r.bytes, expected, 6), 0);
    EXPECT_FALSE(r.isAbsTime());
    EXPECT_EQ(r.relTime(), 0xABCu);
    EXPECT_EQ(r.gain(), 2u);
    EXPECT_EQ(r.frontEnd(), 1u);
    EXPECT_EQ(r.intensity(), 0x9A5u);
    EXPECT_EQ(r.tau(), 0x5A5A5u);
    EXPECT_EQ(r.auxFlag(), 1u);
}

TEST(ChunkDataNimbra, AbsoluteTimeRecordKeepsFortyFourBitsAndIsWrittenAsTwoWords)
{
    // The argument has 60 bits and the top 16 are dropped. Bit 47 marks a time record, which is
    // why the high word is 0x0234 with 0x8000 added.
    auto r = ChunkDataNimbra::absoluteTime(0xFFF123456789ABCULL);
    EXPECT_TRUE(r.isAbsTime());
    EXPECT_EQ(r.absTime(), 0x23456789ABCULL);
    EXPECT_EQ(r.lowWord(), 0x56789ABCu);
    EXPECT_EQ(r.highWord(), 0x8234u);
    EXPECT_EQ(ChunkDataNimbra::fromValue(r.value() | (0xFFFFULL << 48)), r);
}

} // namespace

#include "edm/NimbraCodec.h"

#include "testsupport/NimbraRecords.h"
#include "testsupport/Wait.h"

#include <random>
#include <vector>

namespace {

using tgx::EDM::Compress;
using tgx::EDM::Decompress;
using Bytes = std::vector<std::uint8_t>;
using Records = std::vector<ChunkDataNimbra>;

ChunkDataNimbra m(unsigned relTime, unsigned gain, unsigned frontEnd, unsigned intensity, unsigned tau,
                  unsigned auxFlag = 0)
{
    return ChunkDataNimbra::measurement(relTime, gain, frontEnd, intensity, tau, auxFlag);
}

Bytes pack(Records const& records)
{
    // No code is longer than the six bytes of a record, so the packed form fits in the space of
    // the input. The extra byte gives an empty stream a buffer too.
    Bytes out(records.size() * 6 + 1, 0xEE);
    out.resize(Compress(records.data(), static_cast<unsigned>(records.size() * 6), out.data()));
    return out;
}

Records unpack(Bytes const& packed)
{
    // Two bytes are the shortest code and each code gives six bytes, so three times the packed
    // size is enough. The added record covers the rounding down.
    Records out(packed.size() * 3 / 6 + 1);
    std::size_t written = Decompress(packed.data(), static_cast<unsigned>(packed.size()), out.data());
    EXPECT_EQ(written % 6, 0u);
    out.resize(written / 6);
    return out;
}

ChunkDataNimbra lossy(ChunkDataNimbra const& r)
{
    return testsupport::afterPacking(r);
}

// One stream touching every code, worked out by hand from the code tables.
const Records kGoldenRecords = {
    m(37, 1, 0, 0x800, 1000),                     // first record, same front end as the zero state: full
    m(74, 1, 1, 0x830, 1010),                     // step 37 again, small changes: short delta
    m(112, 2, 0, 0x820, 990),                     // new gain: medium delta
    m(149, 2, 1, 0x820, 5990),                    // tau +5000: long delta
    m(186, 2, 1, 0x820, 5990),                    // same front end twice: half-full
    ChunkDataNimbra::absoluteTime(0x123456789AB), // time code
    m(0x9D0, 2, 0, 0x820, 5990),                  // the state before the time code goes on: short delta
    m(0x9F5, 2, 1, 0xFFF, 5990, 1),               // auxFlag changes: full
};
// The lowest set bit among the first five of a code tells its kind: 1 short, 2 medium, 4 long, 8
// time, 16 half-full, and none of them full. In the first short code, 0x050D, bits 2 to 6 hold the
// intensity change of 3 and the bits from 7 up the tau change of 10. The second is zero beyond its
// tag because 0x9D0 lies 37 after 0x9AB, the low twelve bits of the time code, and 37 was the step
// before it.
const Bytes kGoldenPacked = {0x20, 0x00, 0xD1, 0x07, 0x50, 0x02,  // full
                             0x0D, 0x05,                          // short
                             0x1A, 0x38, 0x11,                    // medium
                             0x14, 0x00, 0x71, 0x02,              // long
                             0xD0, 0x82, 0x66, 0x17, 0x00,        // half-full
                             0xB8, 0x9A, 0x78, 0x56, 0x34, 0x12,  // time
                             0x01, 0x00,                          // short
                             0xC0, 0xFF, 0xCD, 0x2E, 0x50, 0x9F}; // full

TEST(NimbraCodec, GoldenStreamPacksToTheHandWorkedCodes)
{
    EXPECT_EQ(pack(kGoldenRecords), kGoldenPacked);
}

TEST(NimbraCodec, GoldenCodesUnpackToTheRecordsWithReducedIntensity)
{
    Records expected;
    for (auto const& r : kGoldenRecords)
        expected.push_back(lossy(r));
    EXPECT_EQ(unpack(kGoldenPacked), expected);
    // 0x800 is packed as 128 and comes back as 128 * 16 + 8. The low four bits are filled from the
    // high ones.
    EXPECT_EQ(unpack(kGoldenPacked)[0].intensity(), 0x808u);
    EXPECT_EQ(unpack(kGoldenPacked).back().intensity(), 4095u);
}

TEST(NimbraCodec, AlternatingStreamWithSmallChangesPacksToOneFullCodeAndShortCodes)
{
    Records records;
    unsigned tau = 70000, intensity = 2048;
    for (unsigned i = 0; i < 200; ++i) {
        records.push_back(m((37 + 37 * i) & 0xFFF, 1, i & 1, intensity, tau, 1));
        // Tau moves by 63 at most, and intensity swings by 240, which is 15 in packed units. The
        // time step is 37 throughout, also where the twelve bits wrap, so each record after the
        // first fits a short code.
        tau = tau + (i % 3 == 0 ? 63 : 0) - (i % 5 == 0 ? 63 : 0);
        intensity = i % 2 ? intensity + 15 * 16 : intensity - 15 * 16;
    }
    Bytes packed = pack(records);
    ASSERT_EQ(packed.size(), 6 + 199 * 2u);
    EXPECT_EQ(packed[0] & 31, 0);
    for (std::size_t pos = 6; pos < packed.size(); pos += 2)
        EXPECT_EQ(packed[pos] & 1, 1) << pos;
    Records back = unpack(packed);
    ASSERT_EQ(back.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(back[i], lossy(records[i])) << i;
}

TEST(NimbraCodec, IntensityKeepsItsTopEightBits)
{
    struct Case
    {
        unsigned intensity, packed, unpacked;
    };
    // 255 is kept for full scale: 4080 has 255 in its top eight bits, yet packs to 254 and returns
    // as 254 * 16 + 15 = 4079. Only 4095 itself gives 255 here.
    for (Case c : {Case{4095, 255, 4095}, Case{4094, 254, 4079}, Case{4080, 254, 4079}, Case{0, 0, 0},
                   Case{16, 1, 16}, Case{4079, 254, 4079}}) {
        Bytes packed = pack({m(100, 0, 0, c.intensity, 0)});
        ASSERT_EQ(packed.size(), 6u);
        // The record type serves only to join six bytes into a little-endian number. These bytes
        // are a full code and not a record.
        std::uint64_t code =
            ChunkDataNimbra{{packed[0], packed[1], packed[2], packed[3], packed[4], packed[5]}}.value();
        EXPECT_EQ((code >> 9) & 0xFF, c.packed) << c.intensity;
        EXPECT_EQ(unpack(packed).at(0).intensity(), c.unpacked) << c.intensity;
    }
}

TEST(NimbraCodec, SameFrontEndTwiceOrAuxFlagChangeForbidsDeltaCodes)
{
    // Second record from the same front end, small step: half-full.
    Bytes packed = pack({m(40, 1, 0, 800, 100), m(80, 1, 0, 800, 100)});
    ASSERT_EQ(packed.size(), 11u);
    EXPECT_EQ(packed[6] & 31, 16);
    // Alternating, small changes, but the auxFlag flips: full.
    packed = pack({m(40, 1, 0, 800, 100), m(80, 1, 1, 800, 100, 1)});
    ASSERT_EQ(packed.size(), 12u);
    EXPECT_EQ(packed[6] & 31, 0);
    EXPECT_EQ(unpack(packed).at(1).auxFlag(), 1u);
}

TEST(NimbraCodec, SmallerRelTimeIsAWrapOfTheTwelveBitTime)
{
    // 4090 then 30 is a step of 36, which the third record repeats: it fits a short code.
    Records records = {m(4090, 0, 0, 0, 7), m(30, 0, 1, 0, 7), m(66, 0, 0, 0, 7)};
    Bytes packed = pack(records);
    // The second record is full because its step of 36 is far from the first one's 4090, counted
    // from zero. The third repeats the step and takes two bytes.
    ASSERT_EQ(packed.size(), 6 + 6 + 2u);
    EXPECT_EQ(unpack(packed), records);
}

TEST(NimbraCodec, PartialRecordsAndEmptyInput)
{
    Records one = {m(100, 2, 1, 4095, 3)};
    // Eleven bytes are one record and five left over. The remainder is ignored, and the result is
    // the six bytes of a single full code.
    Bytes raw(11, 0);
    std::memcpy(raw.data(), one.data(), 6);
    Bytes out(11);
    EXPECT_EQ(Compress(reinterpret_cast<ChunkDataNimbra const*>(raw.data()), 11, out.data()), 6u);
    EXPECT_EQ(Compress(nullptr, 0, nullptr), 0u);
    EXPECT_EQ(Decompress(nullptr, 0, nullptr), 0u);
}

TEST(NimbraCodec, AbsoluteTimeRecordsLeaveTheMeasurementStateAlone)
{
    auto t = [](std::uint64_t time) { return ChunkDataNimbra::absoluteTime(time); };
    Records records = {t(1000), m(1010, 0, 1, 0, 100), t(5000), m(5010, 0, 0, 0, 110)};
    Records back = unpack(pack(records));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[3].tau(), 110u);
    EXPECT_EQ(back, records);

    // Time codes anywhere, even first, back to back and last, come back exactly.
    records = {t(0xFFFFFFFFFFF),
               t(3),
               m(3, 3, 1, 4095, 0x7FFFF, 1),
               t(3),
               m(4, 3, 0, 4095, 0x7FFFF, 1),
               m(5, 3, 1, 4095, 0x7FFFE, 1),
               t(0),
               m(0, 0, 0, 0, 0),
               t(1ULL << 43)};
    EXPECT_EQ(unpack(pack(records)), records);
}

TEST(NimbraCodec, RandomStreamsRoundTripWithinTheLossyRules)
{
    std::mt19937_64 random(42);
    for (int round = 0; round < 50; ++round) {
        Records records;
        std::uint64_t time = random() & ChunkDataNimbra::AbsTimeMask;
        unsigned tau = random() & 0x7FFFF, intensity = random() & 0xFFF, frontEnd = 0, gain = 1, aux = 0;
        for (int i = 0; i < 500; ++i) {
            std::uint64_t kind = random() % 100;
            if (kind < 3) {
                // A shift of 20 to 59 leaves at most 44 bits, the width of a time record, and
                // gives times of very different magnitude. Later measurements go on from the new
                // time.
                time = random() >> (random() % 40 + 20);
                records.push_back(ChunkDataNimbra::absoluteTime(time));
                continue;
            }
            time += kind < 90 ? 35 + random() % 5 : random() % 8192;
            // The unsigned arithmetic wraps when the change is negative, and the mask brings the
            // result back to 19 bits. Small changes favour the delta codes, and the ones up to
            // 20000 force longer codes.
            tau = (tau + (kind < 80 ? random() % 129 - 64 : random() % 40000 - 20000)) & 0x7FFFF;
            intensity = (intensity + random() % 301 - 150) & 0xFFF;
            frontEnd = kind < 85 ? frontEnd ^ 1 : frontEnd;
            gain = kind % 17 == 0 ? random() % 4 : gain;
            aux = kind == 50 ? aux ^ 1 : aux;
            records.push_back(m(time & 0xFFF, gain, frontEnd, intensity, tau, aux));
        }
        Bytes packed = pack(records);
        EXPECT_LE(packed.size(), records.size() * 6);
        Records back = unpack(packed);
        ASSERT_EQ(back.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(back[i].value(), lossy(records[i]).value()) << "round " << round << " record " << i;
    }
}

TEST(NimbraCodec, CodeRunningPastTheEndThrows)
{
    // One case for each kind of code: medium, short, long, half-full and time, each cut a byte or
    // more short. Then a second full code follows a whole one with only its first byte, and last
    // comes the golden stream without its final byte.
    for (Bytes packed : {Bytes{0x02}, Bytes{0x01}, Bytes{0x04, 0, 0}, Bytes{0x10, 0, 0, 0},
                         Bytes{0x08, 0, 0, 0, 0}, Bytes{0x20, 0x00, 0xD1, 0x07, 0x50, 0x02, 0x00},
                         Bytes(kGoldenPacked.begin(), kGoldenPacked.end() - 1)}) {
        // Codes ahead of the broken one may be written before the exception, so the output needs
        // room for them.
        Records out(packed.size() * 3);
        EXPECT_THAT(testsupport::thrownText<std::runtime_error>(
                        [&] { Decompress(packed.data(), static_cast<unsigned>(packed.size()), out.data()); }),
                    testing::HasSubstr("packed code runs past the end of the payload"))
            << packed.size();
    }
}

} // namespace
