#include "edm/ChunkDataNimbra.h"

#include <gtest/gtest.h>

#include <cstring>

using tgx::EDM::ChunkDataNimbra;

namespace {

TEST(ChunkDataNimbra, FieldsSitAtTheirBitsOfTheLittleEndianValue)
{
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
    auto r = ChunkDataNimbra::absoluteTime(0xFFF123456789ABCULL);
    EXPECT_TRUE(r.isAbsTime());
    EXPECT_EQ(r.absTime(), 0x23456789ABCULL);
    EXPECT_EQ(r.lowWord(), 0x56789ABCu);
    EXPECT_EQ(r.highWord(), 0x8234u);
    EXPECT_EQ(ChunkDataNimbra::fromValue(r.value() | (0xFFFFULL << 48)), r);
}

} // namespace
