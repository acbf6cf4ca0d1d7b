/*
 * Checks the ring that carries 64-bit items from a writer to a reader: where its positions stand
 * after given writes and reads, what its waits do when time runs out, and whether data keeps its
 * order across two threads. Writes are given in items, while fill, free space and commits are
 * counted in bytes. The reader waits for data, reads through the ring's own pointer and then
 * commits what it used.
 */
#include "edm/ScanBuffer.h"

#include "tavrinolog/TavrinoLogger.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <vector>

using testsupport::thrownText;
using tgx::ScanBuffer;

namespace {

// A block is 8192 * 8 = 65536 bytes; 1024 of them make 64 MiB, one byte more than the ring can
// hold.
constexpr unsigned c_block = 8192; // items of one DMA buffer

struct Ring : testing::Test
{
    tgx::TavrinoLogger logger{"scanbuffertest"};
    ScanBuffer ring{logger};
    std::vector<std::uint64_t> block = std::vector<std::uint64_t>(c_block, 0x1122334455667788ull);
};

} // namespace

TEST_F(Ring, PositionsAndSpaceOverTheRing)
{
    // Steps to run on a reset ring and the state they must leave. The data and space are in bytes,
    // and readOffset is the distance from the start of the ring.
    struct Case
    {
        const char* name;
        std::function<void(ScanBuffer&, const void*)> steps;
        unsigned data;
        unsigned space;
        std::ptrdiff_t readOffset;
    };
    const Case cases[] = {
        {"fresh", [](ScanBuffer&, const void*) {}, 0, 0x3FFFFFF, 0},
        {"one block written", [](ScanBuffer& r, const void* b) { r.writeData(b, c_block, 100, false); },
         65536, 0x3FFFFFF - 65536, 0},
        {"one block written and read",
         [](ScanBuffer& r, const void* b) {
             r.writeData(b, c_block, 100, false);
             r.commitRead(65536);
         },
         0, 0x3FFFFFF, 65536},
        {"filled but one block",
         [](ScanBuffer& r, const void* b) {
             // 1023 blocks leave 67108863 - 67043328 = 65535 bytes free, one byte too few for
             // another block.
             for (int i = 0; i < 1023; ++i) {
                 r.writeData(b, c_block, 100, false);
             }
         },
         1023u * 65536, 65535, 0},
        {"a wrap",
         [](ScanBuffer& r, const void* b) {
             for (int i = 0; i < 1023; ++i) {
                 r.writeData(b, c_block, 100, false);
             }
             // Without this read the next block would find no room. That block ends exactly at the
             // ring's end, and the read position stays at its first byte.
             r.commitRead(1023u * 65536);
             r.writeData(b, c_block, 100, false);
         },
         65536, 0x3FFFFFF - 65536, 1023 * 65536},
        {"a wrap read to its end",
         [](ScanBuffer& r, const void* b) {
             // Writing and reading in turn brings the read position through all 1024 blocks and
             // back to offset 0.
             for (int i = 0; i < 1024; ++i) {
                 r.writeData(b, c_block, 100, false);
                 r.commitRead(65536);
             }
         },
         0, 0x3FFFFFF, 0},
        {"reset with data pending",
         [](ScanBuffer& r, const void* b) {
             // 800 bytes written and 8 read leave 792 pending; the reset drops them and takes the
             // read position back to the start.
             r.writeData(b, 100, 100, false);
             r.commitRead(8);
             r.reset();
         },
         0, 0x3FFFFFF, 0},
    };
    // Taken on a fresh ring, so it is the start from which the offsets are measured.
    const char* base = ring.getBufferToRead();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ring.reset();
        c.steps(ring, block.data());
        EXPECT_EQ(ring.availableData(), c.data);
        EXPECT_EQ(ring.availableSpace(), c.space);
        EXPECT_EQ(ring.isDataAvailable(), c.data != 0);
        EXPECT_EQ(ring.getBufferToRead() - base, c.readOffset);
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % 16, 0u);
}

TEST_F(Ring, TimeoutsOfTheWaits)
{
    ring.initBuffer();
    for (int i = 0; i < 1023; ++i) {
        ring.writeData(block.data(), c_block, 100, false);
    }
    // The block needs 65536 bytes and nobody reads, so the wait must run out. The whole text is
    // compared, including the condition and its place in ScanBuffer, and has to follow when either
    // changes.
    EXPECT_EQ(
        thrownText<std::runtime_error>([&] { ring.writeData(block.data(), c_block, 100, false); }),
        "Failed assertion 'm_cv.wait_for(lock, MS(maxTimeToWaitInMs), [this, sizeInTotal]() { return "
        "availableSpace() >= sizeInTotal; })' Got timeout (100ms) while waiting to get enough space for "
        "writing @[src/lib/edm/ScanBuffer:151]");
    EXPECT_EQ(ring.availableData(), 1023u * 65536) << "a refused write changes nothing";
    EXPECT_EQ(thrownText<std::runtime_error>([&] { ring.waitUntilEmpty(50); }),
              "Failed assertion 'bufferEmpty' Got timeout (50ms) while waiting for buffer to become empty "
              "@[src/lib/edm/ScanBuffer:211]");
    ring.reset();
    // On an empty ring this wait reports its timeout by returning 0 instead of throwing.
    EXPECT_EQ(ring.waitUntilDataIsAvailable(250), 0u);
    EXPECT_NO_THROW(ring.waitUntilEmpty(0));
}

TEST_F(Ring, AWriterAndAReaderWithRandomSizesKeepTheOrder)
{
    // Below the ring's size in total, so no block has to cross its end.
    constexpr std::uint64_t c_items = 6u * 1024 * 1024;
    std::thread writer([this] {
        std::mt19937 random(1);
        std::vector<std::uint64_t> items(c_block);
        std::uint64_t next = 0;
        while (next < c_items) {
            // The last block is cut to what remains, so exactly c_items numbers are sent.
            const auto n = static_cast<unsigned>(std::min<std::uint64_t>(
                std::uniform_int_distribution<unsigned>(1, c_block)(random), c_items - next));
            for (unsigned i = 0; i < n; ++i) {
                items[i] = next++;
            }
            ring.writeData(items.data(), n, 5000, false);
        }
    });
    std::mt19937 random(2);
    std::uint64_t expected = 0;
    bool inOrder = true;
    while (expected < c_items && inOrder) {
        const unsigned available = ring.waitUntilDataIsAvailable(5000);
        ASSERT_GT(available, 0u);
        ASSERT_EQ(available % 8, 0u);
        // At least one whole item, and often less than is available, so reads end at other places
        // than writes.
        const unsigned take = 8 * std::uniform_int_distribution<unsigned>(1, available / 8)(random);
        const auto* items = reinterpret_cast<const std::uint64_t*>(ring.getBufferToRead());
        for (unsigned i = 0; i < take / 8; ++i) {
            inOrder = inOrder && items[i] == expected;
            ++expected;
        }
        ring.commitRead(take);
    }
    // All 48 MiB fit in the ring even unread, so the writer can finish after the reader stopped at
    // a mismatch.
    writer.join();
    EXPECT_TRUE(inOrder) << "at item " << expected;
    EXPECT_EQ(expected, c_items);
    EXPECT_FALSE(ring.isDataAvailable());
}
