/*
 * Runs EdmCapture against a simulated capture device that fills queued buffers with a known
 * stream. A test grants the model a budget of completions, waits through EdmCapture and compares
 * the results, the order of filled addresses and the memory contents with what the model recorded.
 * Error texts are compared whole, and log lines are caught by running the call inside logged().
 * Two tests go past EdmCapture: one speaks to the device calls directly, and one holds the model's
 * bulk fill against its item-by-item stream.
 */
#include "edm/EdmCapture.h"

#include "FpgaBoard.h"
#include "tavdevsim/CaptureDmaModel.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <cstring>

using tavdevsim::CaptureDmaModel;
using testsupport::thrownText;
using tgx::EdmCapture;

namespace {

using Addresses = std::vector<std::uint32_t>;

struct Capture : testing::Test, FpgaBoard
{
    Capture()
    {
        // With no budget the model completes nothing, so buffers stay queued until a test allows a
        // number of completions.
        model->setBudget(0);
        board.addCharDevice("/dev/rangedma0", model);
    }
    std::shared_ptr<CaptureDmaModel> model = std::make_shared<CaptureDmaModel>();
    const std::chrono::seconds second{1};
};

} // namespace

TEST_F(Capture, InitializeAllocatesMapsAndQueuesAtMostTwentyBuffers)
{
    EdmCapture capture(logger);
    EXPECT_EQ(thrownText<std::invalid_argument>([&] { capture.initialize(0); }),
              "Failed assertion 'not (capsCnt == 0)' Zero captures not allowed @[src/lib/edm/EdmCapture:86]");
    // 25 is cut to 20 with a log line, so index 19 is the last valid one further down.
    const std::string out = logged([&] { capture.initialize(25); });
    EXPECT_NE(out.find("Reducing to from 25 captures to maximum 20"), std::string::npos) << out;
    EXPECT_EQ(model->allocatedAddresses().size(), 20u);
    EXPECT_EQ(model->queued(), 20u);
    capture.initialize(3);
    EXPECT_EQ(model->allocatedAddresses().size(), 20u) << "a second initialize does nothing";
    EXPECT_EQ(
        thrownText<std::out_of_range>([&] { capture.startCaptureAt(20); }),
        "Failed assertion 'not (i >= m_capsCnt)' Capture index out of range @[src/lib/edm/EdmCapture:35]");
    EXPECT_EQ(thrownText<std::length_error>([&] { capture.allocCapture(); }),
              "Failed assertion 'not (m_segs.size() == m_capsCnt)' Capture count size reached "
              "@[src/lib/edm/EdmCapture:124]");
    // Each buffer is mapped at its DMA address: the driver's mark is in its first word.
    std::uint32_t mark = 0;
    std::memcpy(&mark, capture.getVAddrAt(19), 4);
    EXPECT_EQ(mark, 0x12345678u);
    EXPECT_THROW(capture.getVAddrAt(20), std::out_of_range);
    // Closing also returns the object to its uninitialised state, so allocCapture now fails on
    // that check and not on the full count it met above.
    capture.terminate();
    EXPECT_TRUE(model->allocatedAddresses().empty()) << "closing the device frees its buffers";
    EXPECT_EQ(thrownText<std::runtime_error>([&] { capture.allocCapture(); }),
              "Failed assertion 'isInit()' EdmCapture not initialized @[src/lib/edm/EdmCapture:123]");
}

TEST_F(Capture, EachWaitTakesOneCompletionInQueueOrder)
{
    EdmCapture capture(logger);
    capture.initialize(4);
    const Addresses allocated = model->allocatedAddresses();
    ASSERT_EQ(allocated.size(), 4u);
    model->setBudget(4);
    for (int i = 0; i < 4; ++i) {
        // A wait answers the size of one buffer: 0x10000 bytes are 8192 items of 8 bytes.
        EXPECT_EQ(capture.waitTimeout(second), 0x10000) << i;
    }
    EXPECT_EQ(model->filledAddresses(), allocated);
    // Queued out of index order and without buffer 1, so the addresses filled next show the
    // queue's order and not the allocation order.
    capture.startCaptureAt(2);
    capture.startCaptureAt(0);
    capture.startCaptureAt(3);
    model->setBudget(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(capture.waitTimeout(second), 0x10000) << i;
    }
    EXPECT_EQ(model->filledAddresses(), (Addresses{allocated[0], allocated[1], allocated[2], allocated[3],
                                                   allocated[2], allocated[0], allocated[3]}));
    // Buffer 0 was filled sixth: it holds the stream from its 5 x 8192nd item on.
    CaptureDmaModel::Generator stream{CaptureDmaModel::Stream{}};
    for (int i = 0; i < 5 * 8192; ++i) {
        stream.next();
    }
    std::uint64_t first = 0;
    std::memcpy(&first, capture.getVAddrAt(0), 8);
    EXPECT_EQ(first, stream.next());
}

TEST_F(Capture, TwoCompletionsAndThreeWaitsGiveTwoBuffersAndOneTimeout)
{
    EdmCapture capture(logger);
    capture.initialize(3);
    model->setBudget(2);
    // Both completions are there before the first wait, so they must be counted and not merged
    // into one signal.
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->completed() == 2; }));
    int results[3] = {};
    const std::string out = logged([&] {
        for (int& result : results) {
            result = capture.waitTimeout(second);
        }
    });
    EXPECT_EQ(results[0], 0x10000);
    EXPECT_EQ(results[1], 0x10000);
    EXPECT_EQ(results[2], -1);
    EXPECT_NE(out.find("No data within 1 seconds"), std::string::npos) << out;
}

TEST_F(Capture, AnUnknownDmaAddressIsRefused)
{
    EdmCapture capture(logger);
    capture.initialize(2);
    std::string text;
    const std::string out = logged([&] {
        text = thrownText<std::runtime_error>(
            [&] { capture.startCapture(reinterpret_cast<void const*>(std::uintptr_t{0x12340000})); });
    });
    EXPECT_EQ(text, "Start capture with ioctl failed @[src/lib/edm/EdmCapture:168]");
    EXPECT_NE(out.find("ioctl TAV_IOC_CAPTURE failed(22)"), std::string::npos) << out;
    EXPECT_EQ(model->refusedCaptures(), 1u);
    EXPECT_EQ(model->queued(), 2u);
}

TEST_F(Capture, FailuresWithoutDeviceOrInitialisation)
{
    {
        EdmCapture capture(logger);
        int result = 0;
        // Before initialize a wait reports -1 and logs, while startCaptureAt throws: the count is
        // 0, so even index 0 is out of range.
        const std::string out = logged([&] { result = capture.waitTimeout(second); });
        EXPECT_EQ(result, -1);
        EXPECT_NE(out.find("EdmCapture not initialized"), std::string::npos) << out;
        EXPECT_EQ(thrownText<std::out_of_range>([&] { capture.startCaptureAt(0); }),
                  "Failed assertion 'not (i >= m_capsCnt)' Capture index out of range "
                  "@[src/lib/edm/EdmCapture:35]");
    }
    // This board has no capture device and takes over from the fixture's, so the constructor
    // itself throws. The block above has already ended the first EdmCapture on its own board.
    tavdevsim::SimBoard bare;
    tgx::devio::BackendScope scope(bare);
    EXPECT_THROW(EdmCapture capture(logger), std::runtime_error);
}

TEST_F(Capture, TheModelAnswersTheAddressLookUpOfAMappedBuffer)
{
    const int fd = tgx::devio::open("/dev/rangedma0", O_RDWR);
    ASSERT_GE(fd, 0);
    // Word 0 carries the size in and word 1 brings the DMA address back, which mmap then takes as
    // its offset.
    std::uint32_t request[3] = {0x10000, 0, 0};
    ASSERT_EQ(tgx::devio::ioctl(fd, CaptureDmaModel::c_allocRequest, request), 0);
    void* mapped = tgx::devio::mmap(nullptr, 0x10000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, request[1]);
    ASSERT_NE(mapped, MAP_FAILED);
    // An address 0x100 into the buffer still answers the buffer's start, not the matching byte's
    // address.
    std::uint32_t lookUp[2] = {static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(mapped)) + 0x100,
                               0};
    EXPECT_EQ(tgx::devio::ioctl(fd, CaptureDmaModel::c_physRequest, lookUp), 0);
    EXPECT_EQ(lookUp[1], request[1]);
    // 2 GiB away in the 32 bits the look-up compares: the process's mappings of the memory lie close
    // together, and a fixed address could fall into one that crosses a 4 GiB line.
    std::uint32_t outside[2] = {lookUp[0] ^ 0x80000000u, 0};
    EXPECT_EQ(tgx::devio::ioctl(fd, CaptureDmaModel::c_physRequest, outside), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(tgx::devio::mmap(nullptr, 0x10000, PROT_READ, MAP_SHARED, fd, 0x1000), MAP_FAILED)
        << "only buffers map";
    munmap(mapped, 0x10000);
    tgx::devio::close(fd);
}

// The model fills a buffer in bulk: whatever the pieces and their alignment, the items are the
// stream as it runs item by item, across the absolute records every 1000 items.
TEST(CaptureModelStream, BulkFillGivesTheStreamItemByItem)
{
    // Sizes lie on and beside 1000 and 8192, so a piece ends just before, at or after those
    // lengths. Together they make 24389 items.
    const std::size_t pieces[] = {1, 8192, 999, 2, 1001, 3, 8191, 1000, 5000};
    CaptureDmaModel::Stream settings;
    settings.ticksPerMeasurement = 251;
    CaptureDmaModel::Generator bulk(settings);
    CaptureDmaModel::Generator single(settings);
    std::vector<std::uint64_t> memory(8192 + 2);
    std::size_t item = 0;
    for (const std::size_t n : pieces) {
        // Odd pieces start off a 16-byte boundary.
        std::uint64_t* out = memory.data() + (n & 1);
        bulk.fill(out, n);
        for (std::size_t i = 0; i < n; ++i, ++item) {
            // Neither generator is reset between pieces, so a state left wrong by one fill shows
            // in the next piece.
            ASSERT_EQ(out[i], single.next()) << "item " << item;
        }
    }
}
