/*
 * Tests the pixgrab core against a simulated DMA controller and a plain register block standing
 * for the acquisition hardware. PixgrabTest wires these in by hand and drives the core through
 * open, ioctl, poll and release, while PixgrabProbe lets pixgrab_probe() map and request
 * everything from a simulated platform device. Interrupts come only when a test asks for them: it
 * sets the registers, queues a response and then runs the handler on its own thread. Results are
 * read back from register logs, the kernel log and the count of live DMA buffers.
 */
#include "MsgdmaSim.h"
#include "PlatformSim.h"
#include "pixgrab_core.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using kerneltest::MsgdmaSim;

const unsigned int kReadable = POLLIN | POLLRDNORM;

struct PollTarget
{
    pixgrab* px;
    msgdma_minor* minor;
};

// Adapter for kshim_poll(), which passes its argument as a bare pointer; it must point to a
// PollTarget that lives until the poll returns.
unsigned int pollOnce(void* arg)
{
    auto* target = static_cast<PollTarget*>(arg);
    return pixgrab_poll(target->px, target->minor);
}

bool logged(const std::string& text)
{
    return kshim_log_find(text.c_str()) >= 0;
}

// One image is 2592 x 1944 pixels of 2 bytes, 10077696 bytes, which rounds up to 2461 pages of
// 4096, or 10080256. The rounding applies to the total, so two images take 20156416 rather than
// twice 10080256. Four would need over 40 million bytes and are cut to one page below 32 MiB.
TEST(PixgrabBufferSize, WholePagesOfImagesCutBelow32MiB)
{
    struct Case
    {
        unsigned int nimgbuf;
        size_t size;
        bool cut;
    } cases[] = {
        {1, 10080256, false},
        {2, 20156416, false},
        {3, 30236672, false},
        {4, 0x1FFF000, true},
        // Far past 32 bits of bytes: still cut, never wrapped.
        {0x80000000u, 0x1FFF000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nimgbuf);
        kshim_log_clear();
        EXPECT_EQ(c.size, pixgrab_buf_size(c.nimgbuf));
        EXPECT_EQ(c.cut, logged("pixgrab_buf_size: truncating DMA len to 0x1fff000\n"));
    }
}

class PixgrabTest : public ::testing::Test
{
protected:
    void SetUp() override { start(1); }

    // Brings up the core without a probe: the hardware pointers go in after pixgrab_init() and
    // before the first calls that touch registers.
    void start(unsigned int nimgbuf)
    {
        kshim_log_clear();
        kshim_regs_init(&m_acq, "acquisition");
        pixgrab_init(&m_px, m_sim.ops(), pixgrab_buf_size(nimgbuf));
        m_sim.attach(m_px.ctl);
        m_px.acq.hw = &m_acq;
        pixgrab_setup_acq(&m_px);
        msgdma_start(&m_px.ctl);
        // Taken last, so DMA memory held by the setup itself is part of the baseline and
        // TearDown() measures what the test's files left behind.
        m_liveBefore = kshim_dma_live();
    }

    void TearDown() override
    {
        // close() removes the entry it is given, which is what ends this loop. The live count is
        // compared only after every file is released.
        while (!m_files.empty())
            close(m_files.back());
        EXPECT_EQ(m_liveBefore, kshim_dma_live());
        kshim_regs_destroy(&m_acq);
    }

    msgdma_minor* open(unsigned int minor)
    {
        msgdma_minor* file = pixgrab_open(&m_px, minor);
        if (file)
            m_files.push_back(file);
        return file;
    }

    // The file must be one that open() recorded and that is still listed, since erase() needs a
    // found element. If two opens gave the same pointer, one close removes one entry.
    void close(msgdma_minor* file)
    {
        m_files.erase(std::find(m_files.begin(), m_files.end(), file));
        pixgrab_release(&m_px, file);
    }

    long ioctl(msgdma_minor* file, unsigned int cmd, const void* arg)
    {
        return pixgrab_ioctl(&m_px, file, cmd, reinterpret_cast<unsigned long>(arg));
    }

    msgdma_alloc_req alloc(msgdma_minor* file)
    {
        msgdma_alloc_req req{1, 0, 0};
        EXPECT_EQ(0, ioctl(file, TAV_IOC_FB_ALLOC, &req));
        return req;
    }

    long capture(msgdma_minor* file, uint32_t dma, uint32_t width, uint32_t height)
    {
        pixgrab_capture req{dma, width, height};
        return ioctl(file, TAV_IOC_IMG_CAPTURE, &req);
    }

    // Blocks on the controller's wait queue until the core reports events, and gives 0 when
    // timeoutMs passes without any.
    unsigned int poll(msgdma_minor* file, int timeoutMs)
    {
        PollTarget target{&m_px, file};
        return kshim_poll(&m_px.ctl.wq, pollOnce, &target, timeoutMs);
    }

    pixgrab_status status(msgdma_minor* file)
    {
        pixgrab_status st{};
        EXPECT_EQ(0, ioctl(file, TAV_IOC_ACQ_STATUS, &st));
        return st;
    }

    // The state machine word and the response must be in place before the handler runs, because it
    // takes both into the status record.
    void completeImage(uint32_t bytes, uint32_t fsm)
    {
        kshim_regs_poke(&m_acq, PIXGRAB_ACQ_FSM_STATUS, fsm);
        m_sim.complete(bytes);
        pixgrab_dma_irq(&m_px);
    }

    size_t descWrites() { return m_sim.desc().nlog; }

    MsgdmaSim m_sim;
    kshim_regs m_acq;
    pixgrab m_px;
    std::vector<msgdma_minor*> m_files;
    size_t m_liveBefore = 0;
};

TEST_F(PixgrabTest, ProbeSetsTheAcquisitionModeKeepingTheOtherBits)
{
    // Bits 4 to 7 start as 0001 and must end as 1110 with the other bits still set. Setup
    // therefore has to replace the field; merely setting bits would leave bit 4 on.
    kshim_regs_poke(&m_acq, PIXGRAB_ACQ_CONTROL, 0xFFFFFF1Fu);
    pixgrab_setup_acq(&m_px);
    EXPECT_EQ(0xFFFFFFEFu, kshim_regs_peek(&m_acq, PIXGRAB_ACQ_CONTROL));
}

// The request does not decide the size: alloc() sends 1 and zeros, and the answer is still one
// image rounded up to whole pages.
TEST_F(PixgrabTest, EveryBufferHasThePoolSize)
{
    msgdma_minor* file = open(0);
    msgdma_alloc_req got = alloc(file);
    EXPECT_EQ(10080256u, got.size);
    ASSERT_NE(nullptr, file->bufs);
    EXPECT_EQ(MSGDMA_BUF_MAGIC, *static_cast<uint32_t*>(file->bufs->cpu));
}

TEST_F(PixgrabTest, FullImageCaptureProgramsLengthSizeAndWordCount)
{
    msgdma_minor* file = open(0);
    msgdma_alloc_req buf = alloc(file);
    // Arms the block first, so that the check below for a clear arm bit shows that the capture
    // cleared it.
    kshim_regs_poke(&m_acq, PIXGRAB_ACQ_CONTROL,
                    kshim_regs_peek(&m_acq, PIXGRAB_ACQ_CONTROL) | PIXGRAB_ACQ_ARM);
    // Without this the write counts and the list of control values could include accesses made by
    // the setup.
    kshim_regs_clear_log(&m_acq);

    ASSERT_EQ(0, capture(file, buf.dma, 2592, 1944));

    uint32_t length = 0;
    uint32_t words = 0;
    uint32_t go = 0;
    EXPECT_EQ(1u, kshim_regs_writes(&m_sim.desc(), MSGDMA_DESC_LENGTH, &length));
    EXPECT_EQ(10077696u, length);
    EXPECT_EQ(1u, kshim_regs_writes(&m_sim.desc(), MSGDMA_DESC_CONTROL, &go));
    EXPECT_EQ(MSGDMA_DESC_GO, go);
    // The variable is reused here for the destination address of the transfer.
    kshim_regs_writes(&m_sim.desc(), MSGDMA_DESC_WRITE, &go);
    EXPECT_EQ(buf.dma, go);
    EXPECT_EQ(1u, kshim_regs_writes(&m_acq, PIXGRAB_ACQ_WORD_COUNT, &words));
    // The acquisition block counts words of 8 bytes: 10077696 / 8 = 1259712.
    EXPECT_EQ(1259712u, words);

    uint32_t control = kshim_regs_peek(&m_acq, PIXGRAB_ACQ_CONTROL);
    // Width sits in bits 8 to 19 and height in bits 20 to 30. For this image, 0xA20 and 0x798
    // together give 0x798A2000 before the mode bits.
    EXPECT_EQ(2592u, (control >> 8) & 0xFFFu);
    EXPECT_EQ(1944u, (control >> 20) & 0x7FFu);
    EXPECT_EQ(PIXGRAB_ACQ_MODE, control & PIXGRAB_ACQ_MODE_MASK);
    EXPECT_EQ(0u, control & (PIXGRAB_ACQ_ARM | PIXGRAB_ACQ_START));
    // The start pulse: its last two control writes set and clear bit 0.
    std::vector<uint32_t> controls;
    // The start bit is already clear again when the capture returns, so only the log can show that
    // it was ever set.
    for (size_t i = 0; i < m_acq.nlog; i++)
        if (m_acq.log[i].write && m_acq.log[i].off == PIXGRAB_ACQ_CONTROL)
            controls.push_back(m_acq.log[i].value);
    ASSERT_GE(controls.size(), 2u);
    EXPECT_EQ(PIXGRAB_ACQ_START, controls[controls.size() - 2] & PIXGRAB_ACQ_START);
    EXPECT_EQ(0u, controls.back() & PIXGRAB_ACQ_START);
}

TEST_F(PixgrabTest, CapturesThatDoNotFitAreRefusedAndProgramNothing)
{
    msgdma_minor* file = open(0);
    msgdma_alloc_req buf = alloc(file);
    // Each case trips a different limit. Row 1945 brings the need to 10082880 bytes, 2624 more
    // than the buffer has. The next two need just 8192 and 4096 bytes, so only the field widths
    // can refuse them. The last needs 2^33 bytes, which would be 0 in 32-bit arithmetic and seem
    // to fit.
    struct Case
    {
        const char* what;
        uint32_t width;
        uint32_t height;
    } refused[] = {
        {"one row more than the buffer holds", 2592, 1945},
        {"width past its 12-bit field", 4096, 1},
        {"height past its 11-bit field", 1, 2048},
        {"2 x w x h wrapping 32 bits", 0x80000000u, 2},
    };
    size_t before = descWrites();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(-EINVAL, capture(file, buf.dma, c.width, c.height));
    }
    EXPECT_EQ(before, descWrites());

    kshim_log_clear();
    // This address lies inside the buffer and the image would fit behind it, yet it is refused: a
    // capture must name the start of a buffer.
    EXPECT_EQ(-EINVAL, capture(file, buf.dma + 4096u, 16, 16));
    char text[64];
    std::snprintf(text, sizeof(text), "invalid dma address 0x%x\n", buf.dma + 4096u);
    EXPECT_TRUE(logged(text));
    EXPECT_EQ(-EFAULT, ioctl(file, TAV_IOC_IMG_CAPTURE, kshim_user_bad_page()));
    EXPECT_EQ(before, descWrites());
}

// 4095 x 2047 pixels take 16764930 bytes, more than a one-image buffer holds, so the default setup
// would refuse them for size before the field limits could be shown to be inclusive.
TEST_F(PixgrabTest, LargestFieldsFitABufferOfFourImages)
{
    // The fixture has already started with one image. It is taken down by hand and started again,
    // and the framework's own TearDown() later ends the second start.
    TearDown();
    start(4);
    msgdma_minor* file = open(0);
    msgdma_alloc_req buf = alloc(file);
    EXPECT_EQ(0, capture(file, buf.dma, 4095, 2047));
    uint32_t length = 0;
    kshim_regs_writes(&m_sim.desc(), MSGDMA_DESC_LENGTH, &length);
    EXPECT_EQ(2u * 4095u * 2047u, length);
}

TEST_F(PixgrabTest, CompletionIsStampedIntoTheStatusRecord)
{
    msgdma_minor* file = open(1);
    msgdma_alloc_req buf = alloc(file);
    ASSERT_EQ(0, capture(file, buf.dma, 2592, 1944));
    // The clock is set before the completion because the handler takes the time stamp, not the
    // later status call.
    kshim_clock_set(1234, 5678);
    // The state number starts at bit 26 and the error bits below it are zero, so the word is
    // nonzero but error_status must stay 0.
    completeImage(10077696, 5u << 26);

    EXPECT_EQ(kReadable, poll(file, 1000));
    pixgrab_status st = status(file);
    EXPECT_EQ(1234u, st.sec);
    EXPECT_EQ(5678u, st.nsec);
    EXPECT_EQ(10077696u, st.bytes);
    EXPECT_EQ(0u, st.error_status);
    EXPECT_EQ(5u, st.state);
    EXPECT_EQ(0u, kshim_regs_peek(&m_acq, PIXGRAB_ACQ_CONTROL) & PIXGRAB_ACQ_START);
    EXPECT_EQ(-EFAULT, ioctl(file, TAV_IOC_ACQ_STATUS, kshim_user_bad_page()));
    EXPECT_EQ(-EINVAL, ioctl(file, 0x80044399u, &st));
}

TEST_F(PixgrabTest, CompletionWithStateMachineErrorsKeepsThemAndLogs)
{
    msgdma_minor* file = open(0);
    msgdma_alloc_req buf = alloc(file);
    ASSERT_EQ(0, capture(file, buf.dma, 64, 64));
    kshim_log_clear();
    // State 2 with two error bits gives 0x08000003. Once an error bit is set, the whole word is
    // kept as error_status, state included.
    completeImage(8192, (2u << 26) | 0x3u);

    EXPECT_EQ(0x08000003u, status(file).error_status);
    EXPECT_EQ(2u, status(file).state);
    EXPECT_TRUE(
        logged("pixgrab_dma_irq: bytes_transferred 0x2000, error fsm_status 0x8000003, current fsm_status "
               "0x8000003\n"));
}

// With no response queued the handler only logs zeros; fill_level must stay 0, or an image that
// never arrived would be counted.
TEST_F(PixgrabTest, InterruptWithoutResponseLogsIt)
{
    open(0);
    kshim_log_clear();
    pixgrab_dma_irq(&m_px);
    EXPECT_TRUE(logged("resp_status 00000000, bytes_transferred 00000000\n"));
    EXPECT_EQ(0u, m_px.ctl.fill_level);
}

TEST_F(PixgrabTest, AcquisitionErrorIsReportedUntilTheNextCapture)
{
    msgdma_minor* file = open(0);
    msgdma_alloc_req buf = alloc(file);
    ASSERT_EQ(0, capture(file, buf.dma, 64, 64));
    kshim_regs_poke(&m_acq, PIXGRAB_ACQ_FIFO_STATUS, 0x5);
    kshim_regs_poke(&m_acq, PIXGRAB_ACQ_FSM_STATUS, 0x3);
    kshim_log_clear();
    pixgrab_acq_irq(&m_px);

    long at = kshim_log_find("pixgrab_acq_irq: fifo_status 0x5, fsm_status 0x3\n");
    ASSERT_GE(at, 0);
    EXPECT_EQ(3, kshim_log_level(static_cast<size_t>(at)));
    // The acquisition block has no hooks, so the acknowledge bit stays readable after the handler
    // has written it.
    EXPECT_EQ(PIXGRAB_ACQ_ACK, kshim_regs_peek(&m_acq, PIXGRAB_ACQ_CONTROL) & PIXGRAB_ACQ_ACK);
    EXPECT_EQ(0x3u, status(file).error_status);
    // A completion without error bits follows the error and must not hide it. Polling twice shows
    // that reporting the error does not use it up.
    completeImage(8192, 0);
    EXPECT_EQ(static_cast<unsigned int>(POLLERR), poll(file, 1000));
    EXPECT_EQ(static_cast<unsigned int>(POLLERR), poll(file, 1000));

    ASSERT_EQ(0, capture(file, buf.dma, 64, 64));
    EXPECT_EQ(0u, status(file).error_status);
    // The new capture clears the error and also the completion that came before it, so nothing is
    // ready until its own image arrives.
    EXPECT_EQ(0u, poll(file, 20));
    completeImage(8192, 0);
    EXPECT_EQ(kReadable, poll(file, 1000));
}

TEST_F(PixgrabTest, AbortWakesAWaiterThatThenSeesTheError)
{
    msgdma_minor* file = open(0);
    msgdma_alloc_req buf = alloc(file);
    ASSERT_EQ(0, capture(file, buf.dma, 64, 64));
    unsigned int got = 0;
    std::thread waiter([&] { got = poll(file, 10000); });
    // Aborting before the thread sleeps would let its first check find the error, and the wake-up
    // would go untested.
    EXPECT_TRUE(testsupport::waitUntil([&] { return kshim_waiters(&m_px.ctl.wq) > 0; }));

    EXPECT_EQ(0, ioctl(file, TAV_IOC_ACQ_ABORT, nullptr));
    // The join also makes it safe to read got, which the other thread writes.
    waiter.join();
    EXPECT_EQ(static_cast<unsigned int>(POLLERR), got);
    EXPECT_EQ(0u, m_px.ctl.fill_level);
    EXPECT_EQ(0u, kshim_regs_peek(&m_acq, PIXGRAB_ACQ_CONTROL) & PIXGRAB_ACQ_START);
}

// Both files are opened on minor 2 and share its buffers: the second captures into one the first
// allocated. Each release stops the engine, but only the last one frees.
TEST_F(PixgrabTest, ReleaseStopsTheEngineAndTheLastOneFreesTheBuffers)
{
    msgdma_minor* first = open(2);
    msgdma_minor* second = open(2);
    msgdma_alloc_req buf = alloc(first);
    ASSERT_EQ(0, capture(first, buf.dma, 64, 64));
    kshim_regs_clear_log(&m_sim.csr());

    close(first);
    uint32_t control = 0;
    EXPECT_GE(kshim_regs_writes(&m_sim.csr(), MSGDMA_CSR_CONTROL, &control), 1u);
    EXPECT_EQ(MSGDMA_CTRL_STOP, control);
    EXPECT_EQ(0u, m_sim.frees());
    // This starts the engine again, so the last close has to stop it anew before the buffer goes;
    // freedWhileRunning() would catch the opposite order.
    EXPECT_EQ(0, capture(second, buf.dma, 64, 64));

    close(second);
    EXPECT_EQ(1u, m_sim.frees());
    EXPECT_FALSE(m_sim.freedWhileRunning());
    msgdma_minor* again = open(2);
    // Opening the minor again does not revive the old address, because its buffer is gone from the
    // list.
    EXPECT_EQ(-EINVAL, capture(again, buf.dma, 64, 64));
}

TEST_F(PixgrabTest, AStopThatNeverComesWarns)
{
    msgdma_minor* file = open(0);
    // The stopped bit will never appear, so this also shows that the release gives up waiting and
    // returns.
    m_sim.setStopStuck(true);
    kshim_log_clear();
    close(file);
    EXPECT_TRUE(logged("SGDMA stop bit not set!\n"));
}

TEST_F(PixgrabTest, MmapAndFbPhysOnlyForBuffersOfTheDevice)
{
    msgdma_minor* file = open(0);
    msgdma_minor* other = open(3);
    msgdma_alloc_req own = alloc(file);
    msgdma_alloc_req theirs = alloc(other);
    int rc = 0;

    // The mmap offset is the buffer's bus address. A length of exactly the buffer passes, one page
    // more is refused, and so is a buffer that belongs to another minor.
    uintptr_t mine = m_sim.map(m_px.ctl, file, own.dma, 10080256, &rc);
    ASSERT_NE(0u, mine);
    EXPECT_EQ(0u, m_sim.map(m_px.ctl, file, own.dma, 10080256 + 4096, &rc));
    EXPECT_EQ(-EINVAL, rc);
    EXPECT_EQ(0u, m_sim.map(m_px.ctl, file, theirs.dma, 4096, &rc));
    EXPECT_EQ(-EINVAL, rc);

    // The address is one page into the mapping, yet the answer is the buffer's start. The cast to
    // 32 bits loses nothing, as simulated user addresses begin at 0x40000000.
    msgdma_phys_req req{static_cast<uint32_t>(mine + 4096), 0};
    EXPECT_EQ(0, ioctl(file, TAV_IOC_FB_PHYS, &req));
    EXPECT_EQ(own.dma, req.offset);
    // The foreign mapping carries the same page offset as the device's own buffer, so a lookup
    // that compared offsets alone would wrongly accept it.
    req = {static_cast<uint32_t>(m_sim.mapForeign(4096, own.dma >> PAGE_SHIFT)), 0};
    EXPECT_EQ(-EINVAL, ioctl(file, TAV_IOC_FB_PHYS, &req));
}

bool pixgrabDmaInterrupt(void* core)
{
    pixgrab_dma_irq(static_cast<pixgrab*>(core));
    return true;
}

bool pixgrabAcquisitionInterrupt(void* core)
{
    pixgrab_acq_irq(static_cast<pixgrab*>(core));
    return true;
}

using Events = std::vector<std::string>;

// The probe over a platform device whose resources are the simulated controller's windows and the
// acquisition block.
class PixgrabProbe : public ::testing::Test
{
protected:
    // The controller is not attached here: the register pointers have to come from the probe's own
    // map calls.
    void SetUp() override
    {
        kshim_log_clear();
        kshim_regs_init(&m_acq, "acquisition");
        pixgrab_init(&m_px, m_sim.ops(), pixgrab_buf_size(1));
    }
    void TearDown() override { kshim_regs_destroy(&m_acq); }

    int probe() { return pixgrab_probe(&m_px, m_platform.platform()); }
    void remove() { pixgrab_remove(&m_px, m_platform.platform()); }

    MsgdmaSim m_sim;
    kshim_regs m_acq;
    pixgrab m_px{};
    kerneltest::PlatformSim m_platform{&m_px,
                                       {&m_sim.csr(), &m_sim.desc(), &m_sim.resp(), &m_acq},
                                       {pixgrabDmaInterrupt, pixgrabAcquisitionInterrupt}};
};

TEST_F(PixgrabProbe, InterruptsAtTheFirstMomentFindEverythingMappedAndSetUp)
{
    // An image completes, and the acquisition reports an error, the moment each line has its handler.
    m_platform.onRequest([this](unsigned int num) {
        // The response is queued before the line is raised, since the DMA handler would otherwise
        // find nothing to take.
        if (num == PIXGRAB_IRQ_DMA)
            m_sim.complete(4096);
        kshim_platform_raise(&m_platform.device(), num);
    });

    ASSERT_EQ(0, probe());
    // All four windows are mapped before the first interrupt can fire, and the device appears
    // last, when everything behind it is ready.
    EXPECT_EQ(m_platform.events(), (Events{"map 0", "map 1", "map 2", "map 3", "irq 0", "irq 1", "device"}));
    EXPECT_EQ(2u, m_platform.device().handled);
    EXPECT_EQ(0u, m_sim.pendingResponses());
    EXPECT_EQ(1u, m_px.ctl.fill_level);
    // The acquisition block was set up before its interrupt, which acknowledged itself there.
    uint32_t control = 0;
    // One write comes from the setup and one from the interrupt's acknowledge, which must keep the
    // mode bits.
    ASSERT_GE(kshim_regs_writes(&m_acq, PIXGRAB_ACQ_CONTROL, &control), 2u);
    EXPECT_EQ(PIXGRAB_ACQ_MODE, control & PIXGRAB_ACQ_MODE_MASK);
    EXPECT_NE(0u, control & PIXGRAB_ACQ_ACK);

    m_platform.clearEvents();
    remove();
    EXPECT_EQ(m_platform.events(),
              (Events{"del device", "free irq 1", "free irq 0", "unmap 3", "unmap 2", "unmap 1", "unmap 0"}));
    // With the handlers freed, raising either line reaches nobody.
    EXPECT_EQ(-1, kshim_platform_raise(&m_platform.device(), 0));
    EXPECT_EQ(-1, kshim_platform_raise(&m_platform.device(), 1));
}

TEST_F(PixgrabProbe, AProbeFailingAtAnyStepLeavesNothingHeld)
{
    const auto faults = m_platform.failEachAcquisition([this] { return probe(); });
    // Four windows, two interrupts and one device make seven acquisitions, so seven failed runs,
    // each with an empty text. The eighth run succeeds and stays probed, which is why remove()
    // follows.
    EXPECT_EQ(faults, std::vector<std::string>(7));
    remove();
    EXPECT_EQ(0u, kshim_platform_held(&m_platform.device()));
    EXPECT_EQ("", m_platform.releaseOrderFault());
}

} // namespace
