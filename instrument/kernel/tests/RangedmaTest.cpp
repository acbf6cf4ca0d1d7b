/*
 * Runs the rangedma core against a simulated DMA controller and judges it by register writes, log
 * lines, return codes and live DMA memory. One fixture attaches the core to the simulator by hand
 * and then walks through open, allocate, capture, interrupt and poll; the other lets the probe map
 * the same register windows through a simulated platform device. The tests also play the hardware:
 * they queue a response in the simulator and call the interrupt handler themselves. The kernel log
 * and the register logs gather entries over a whole test, so they are cleared just before the step
 * being checked.
 */
#include "MsgdmaSim.h"
#include "PlatformSim.h"
#include "rangedma_core.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using kerneltest::MsgdmaSim;
using kerneltest::PlatformSim;
using Events = std::vector<std::string>;

// Carries the core and the open file through the single void pointer that kshim_poll hands to its
// callback.
struct PollTarget
{
    rangedma* rd;
    msgdma_minor* minor;
};

unsigned int pollOnce(void* arg)
{
    auto* target = static_cast<PollTarget*>(arg);
    return rangedma_poll(target->rd, target->minor);
}

// kshim_log_find gives a position, so 0 is a hit on the first entry and only a negative result
// means the text is absent.
bool logged(const std::string& text)
{
    return kshim_log_find(text.c_str()) >= 0;
}

// The format must take exactly one unsigned value. Text beyond 127 characters would be cut off and
// then match no full log line.
std::string hex(const char* format, uint32_t value)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Every file opened through the fixture is recorded in m_files, so that TearDown can release it
// before comparing the live DMA memory with its starting value.
class RangedmaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kshim_log_clear();
        rangedma_init(&m_rd, m_sim.ops());
        // The simulator attaches to the ctl that rangedma_init has just set up, and the presence
        // check needs registers to read, so these three steps keep this order.
        m_sim.attach(m_rd.ctl);
        ASSERT_EQ(0, rangedma_check_present(&m_rd));
        msgdma_start(&m_rd.ctl);
        // Taken after the controller has started, so the comparison in TearDown covers only what
        // the test itself allocates.
        m_liveBefore = kshim_dma_live();
    }

    void TearDown() override
    {
        // close() takes the entry out of m_files, which is what ends this loop. Files a test has
        // already closed are no longer listed and are not released twice.
        while (!m_files.empty())
            close(m_files.back());
        EXPECT_EQ(m_liveBefore, kshim_dma_live());
    }

    // A refused open returns null and is not recorded, so TearDown never releases a null file.
    msgdma_minor* open(unsigned int index)
    {
        msgdma_minor* minor = rangedma_open(&m_rd, index);
        if (minor)
            m_files.push_back(minor);
        return minor;
    }

    void close(msgdma_minor* minor)
    {
        // The file must still be listed, since erasing the end iterator is undefined. Just one
        // entry goes, so even if two opens returned the same pointer, each close would remove one
        // of them.
        m_files.erase(std::find(m_files.begin(), m_files.end(), minor));
        rangedma_release(&m_rd, minor);
    }

    long ioctl(msgdma_minor* minor, unsigned int cmd, const void* arg)
    {
        return rangedma_ioctl(&m_rd, minor, cmd, reinterpret_cast<unsigned long>(arg));
    }

    // The caller fills in the size; the core answers with the buffer's DMA address and its kernel
    // address. A failure marks the test as failed, but the request is still returned.
    msgdma_alloc_req alloc(msgdma_minor* minor, uint32_t size)
    {
        msgdma_alloc_req req{size, 0, 0};
        EXPECT_EQ(0, ioctl(minor, TAV_IOC_FB_ALLOC, &req));
        return req;
    }

    // The capture command takes the DMA address itself as its argument, not a pointer to it, so it
    // bypasses the ioctl() helper.
    long capture(msgdma_minor* minor, uint32_t dma)
    {
        return rangedma_ioctl(&m_rd, minor, TAV_IOC_CAPTURE, dma);
    }

    unsigned int poll(msgdma_minor* minor, int timeoutMs)
    {
        // The target can live on the stack because kshim_poll is finished with it when it returns.
        // A timeout shows up as an empty mask, 0.
        PollTarget target{&m_rd, minor};
        return kshim_poll(&m_rd.ctl.wq, pollOnce, &target, timeoutMs);
    }

    void completeTransfer(uint32_t bytes, uint32_t status = 0)
    {
        // The response has to be waiting in the simulator before the handler runs, because the
        // handler fetches it from there. The handler runs on the calling thread.
        m_sim.complete(bytes, status);
        rangedma_irq(&m_rd);
    }

    MsgdmaSim m_sim;
    rangedma m_rd;
    std::vector<msgdma_minor*> m_files;
    size_t m_liveBefore = 0;
};

TEST_F(RangedmaTest, ProbeWithoutLoadedFpgaFindsNoDevice)
{
    // All ones in the control register is the pattern the core takes for an absent device. SetUp
    // already passed the same check, so the log is cleared to keep its lines out.
    kshim_regs_poke(&m_sim.csr(), MSGDMA_CSR_CONTROL, 0xFFFFFFFFu);
    kshim_log_clear();

    EXPECT_EQ(-ENODEV, rangedma_check_present(&m_rd));
    EXPECT_TRUE(logged("dma_csr->status 0x0, control 0xffffffff\n"));
    EXPECT_TRUE(logged("no EDM (FPGA) device present\n"));
}

TEST_F(RangedmaTest, OpenResetsTheControllerAndEnablesItsInterrupt)
{
    // Starting the controller in SetUp goes through the same registers, so the log is emptied to
    // leave only what open does.
    kshim_regs_clear_log(&m_sim.csr());
    kshim_log_clear();
    msgdma_minor* file = open(0);
    ASSERT_NE(nullptr, file);

    const kshim_regs& csr = m_sim.csr();
    // The log holds reads as well; they are skipped so that the number of status reads during the
    // reset does not matter.
    std::vector<std::pair<unsigned int, uint32_t>> writes;
    for (size_t i = 0; i < csr.nlog; i++)
        if (csr.log[i].write)
            writes.emplace_back(csr.log[i].off, csr.log[i].value);
    std::vector<std::pair<unsigned int, uint32_t>> expected = {
        {MSGDMA_CSR_CONTROL, 0x0},  {MSGDMA_CSR_STATUS, 0x3FF}, {MSGDMA_CSR_CONTROL, 0x2},
        {MSGDMA_CSR_STATUS, 0x3FF}, {MSGDMA_CSR_CONTROL, 0x10},
    };
    // The lists are compared element by element, so a missing, extra or swapped write fails the
    // test.
    EXPECT_EQ(expected, writes);
    EXPECT_EQ(0u, kshim_regs_peek(&csr, MSGDMA_CSR_STATUS) & MSGDMA_STATUS_RESETTING);
    EXPECT_TRUE(logged("rangedma_open: 0\n"));
    EXPECT_EQ(KSHIM_LOGLEVEL_DEFAULT + 2, kshim_log_level(kshim_log_find("rangedma_open: 0\n")));
    EXPECT_TRUE(logged("rangedma_open: camera 0\n"));
    EXPECT_TRUE(logged("msgdma_reset: dma_csr->status 0x0\n"));
    EXPECT_TRUE(logged("msgdma_reset: dma_csr->control 0x0\n"));
    // Valid indexes run from 0 to MSGDMA_MINORS - 1, so this is the first one refused.
    EXPECT_EQ(nullptr, open(MSGDMA_MINORS));
}

TEST_F(RangedmaTest, AResetThatNeverEndsWarnsAfterItsTries)
{
    m_sim.setResetStuck(true);
    // The delay total is cleared here so that it counts only the waiting done by the open below.
    kshim_udelay_reset();
    kshim_log_clear();
    open(1);

    long at = kshim_log_find("SGDMA resetting bit not cleared!\n");
    ASSERT_GE(at, 0);
    EXPECT_EQ(4, kshim_log_level(static_cast<size_t>(at)));
    // The total equals the number of tries, which shows that the wait is bounded and stops exactly
    // at its limit.
    EXPECT_EQ(static_cast<unsigned long long>(MSGDMA_WAIT_TRIES), kshim_udelay_total());
}

TEST_F(RangedmaTest, AllocatedBufferIsMarkedAndAnswered)
{
    msgdma_minor* file = open(0);
    msgdma_alloc_req got = alloc(file, 65536);

    EXPECT_EQ(65536u, got.size);
    ASSERT_NE(nullptr, file->bufs);
    // The request has 32-bit fields while the host's addresses may be wider, so only the low
    // halves are compared.
    EXPECT_EQ(lower_32_bits(file->bufs->dma), got.dma);
    EXPECT_EQ(lower_32_bits(reinterpret_cast<uintptr_t>(file->bufs->cpu)), got.kernel);
    EXPECT_EQ(MSGDMA_BUF_MAGIC, *static_cast<uint32_t*>(file->bufs->cpu));
}

TEST_F(RangedmaTest, AllocationFailuresKeepNothing)
{
    msgdma_minor* file = open(0);
    // Each failure below is measured against this count: whatever step fails, no DMA memory may
    // remain allocated.
    size_t live = kshim_dma_live();

    EXPECT_EQ(-EFAULT, ioctl(file, TAV_IOC_FB_ALLOC, kshim_user_bad_page()));
    EXPECT_EQ(live, kshim_dma_live());

    // The request is readable but the answer cannot be written: the buffer goes again.
    auto* readOnly = static_cast<msgdma_alloc_req*>(kshim_user_readonly_page());
    *readOnly = {4096, 0, 0};
    EXPECT_EQ(-EFAULT, ioctl(file, TAV_IOC_FB_ALLOC, readOnly));
    EXPECT_EQ(live, kshim_dma_live());
    EXPECT_EQ(nullptr, file->bufs);

    // Makes the next DMA allocation fail, which is the one way here to reach -ENOMEM with a
    // request that is otherwise good.
    kshim_dma_fail_next(1);
    msgdma_alloc_req req{4096, 0, 0};
    EXPECT_EQ(-ENOMEM, ioctl(file, TAV_IOC_FB_ALLOC, &req));
    EXPECT_TRUE(logged("memory alloc size 4096 failed\n"));

    // The marker needs a word.
    req = {3, 0, 0};
    EXPECT_EQ(-EINVAL, ioctl(file, TAV_IOC_FB_ALLOC, &req));
    EXPECT_EQ(nullptr, file->bufs);
}

TEST_F(RangedmaTest, CaptureProgramsTheDescriptorOfTheBuffer)
{
    msgdma_minor* file = open(0);
    msgdma_alloc_req buf = alloc(file, 65536);
    kshim_regs_clear_log(&m_sim.desc());

    EXPECT_EQ(0, capture(file, buf.dma));

    const kshim_regs& desc = m_sim.desc();
    // The log counts reads too, so four entries mean four accesses in all. The assertion also
    // guards the indexing below.
    ASSERT_EQ(4u, desc.nlog);
    EXPECT_EQ(MSGDMA_DESC_READ, desc.log[0].off);
    EXPECT_EQ(0u, desc.log[0].value);
    EXPECT_EQ(MSGDMA_DESC_WRITE, desc.log[1].off);
    EXPECT_EQ(buf.dma, desc.log[1].value);
    EXPECT_EQ(MSGDMA_DESC_LENGTH, desc.log[2].off);
    EXPECT_EQ(65536u, desc.log[2].value);
    // The control word comes last because its GO bit hands the descriptor over; the addresses and
    // the length must be in place by then.
    EXPECT_EQ(MSGDMA_DESC_CONTROL, desc.log[3].off);
    EXPECT_EQ(MSGDMA_DESC_GO, desc.log[3].value);
    EXPECT_EQ(1u, m_rd.ctl.request_count);
    EXPECT_EQ(file, m_rd.ctl.current_minor);
}

TEST_F(RangedmaTest, ForeignDmaAddressIsRefusedAndProgramsNothing)
{
    msgdma_minor* mine = open(0);
    msgdma_minor* other = open(1);
    msgdma_alloc_req own = alloc(mine, 8192);
    msgdma_alloc_req theirs = alloc(other, 8192);
    kshim_regs_clear_log(&m_sim.desc());
    kshim_log_clear();

    // Three ways to be wrong: the start of a buffer belonging to another device, an address one
    // page into the file's own 8192-byte buffer, and zero. Only the exact start of an own buffer
    // is accepted.
    for (uint32_t dma : {theirs.dma, own.dma + 4096u, 0u}) {
        SCOPED_TRACE(dma);
        EXPECT_EQ(-EINVAL, capture(mine, dma));
        EXPECT_TRUE(logged(hex("invalid dma address 0x%x\n", dma)));
    }
    EXPECT_EQ(0u, m_sim.desc().nlog);
    EXPECT_EQ(0u, m_rd.ctl.request_count);
}

TEST_F(RangedmaTest, EveryCompletionIsTakenByOnePoll)
{
    msgdma_minor* file = open(0);
    msgdma_alloc_req buf = alloc(file, 4096);
    // Both transfers complete before anyone polls, so the completions have to be counted; a simple
    // flag would merge them and the second poll would time out.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(0, capture(file, buf.dma));
        completeTransfer(4096);
    }

    EXPECT_EQ(static_cast<unsigned int>(POLLIN | POLLRDNORM), poll(file, 1000));
    EXPECT_EQ(static_cast<unsigned int>(POLLIN | POLLRDNORM), poll(file, 1000));
    EXPECT_EQ(0u, poll(file, 50));
    EXPECT_EQ(2u, m_rd.ctl.irq_counter);
}

TEST_F(RangedmaTest, OneInterruptForTwoResponsesCountsBoth)
{
    msgdma_minor* file = open(0);
    m_sim.complete(100);
    m_sim.complete(200);
    kshim_log_clear();
    // One handler call must empty the response queue: two responses give a fill level of 2, which
    // then satisfies two polls and leaves the third to time out.
    rangedma_irq(&m_rd);

    EXPECT_TRUE(logged("resp_fill_level 2\n"));
    EXPECT_EQ(0u, m_sim.pendingResponses());
    EXPECT_EQ(2u, m_rd.ctl.fill_level);
    EXPECT_EQ(static_cast<unsigned int>(POLLIN | POLLRDNORM), poll(file, 1000));
    EXPECT_EQ(static_cast<unsigned int>(POLLIN | POLLRDNORM), poll(file, 1000));
    EXPECT_EQ(0u, poll(file, 20));
}

TEST_F(RangedmaTest, PollerSleepingIsWokenByTheInterrupt)
{
    msgdma_minor* file = open(0);
    unsigned int got = 0;
    // The 10 second limit is far longer than the wake-up needs, so a ready mask comes from the
    // interrupt and not from the timeout.
    std::thread waiter([&] { got = poll(file, 10000); });
    // Waits until the thread is really asleep; otherwise the interrupt could come first and poll
    // would return without sleeping. A fatal assertion would be wrong here, since leaving the test
    // would destroy a thread not yet joined.
    EXPECT_TRUE(testsupport::waitUntil([&] { return kshim_waiters(&m_rd.ctl.wq) > 0; }));

    completeTransfer(64);
    waiter.join();
    EXPECT_EQ(static_cast<unsigned int>(POLLIN | POLLRDNORM), got);
}

TEST_F(RangedmaTest, TransferCountIsThatOfTheCurrentDevice)
{
    msgdma_minor* first = open(0);
    msgdma_minor* second = open(2);
    msgdma_alloc_req buf = alloc(second, 65536);
    // The capture makes the second file's device the current one, so the 0x1234 bytes are credited
    // to it and the first device still reports 0.
    ASSERT_EQ(0, capture(second, buf.dma));
    kshim_log_clear();
    completeTransfer(0x1234, 0x1);

    uint32_t count = 0;
    EXPECT_EQ(0, ioctl(second, TAV_IOC_XFER_COUNT, &count));
    EXPECT_EQ(0x1234u, count);
    EXPECT_EQ(0, ioctl(first, TAV_IOC_XFER_COUNT, &count));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(logged("resp_status 00000001, bytes_transferred 00001234\n"));
    EXPECT_EQ(-EFAULT, ioctl(second, TAV_IOC_XFER_COUNT, kshim_user_bad_page()));
    EXPECT_EQ(-EINVAL, ioctl(second, 0x80044399u, &count));
}

TEST_F(RangedmaTest, ClosingOneOfTwoFilesKeepsTheBuffers)
{
    msgdma_minor* capture1 = open(0);
    msgdma_minor* mapper = open(0);
    msgdma_alloc_req buf = alloc(capture1, 65536);
    ASSERT_EQ(0, capture(capture1, buf.dma));

    // The transfer just started has not completed, and the other file keeps the device open, so
    // the buffer must survive this close.
    close(capture1);
    EXPECT_EQ(0u, m_sim.frees());
    ASSERT_EQ(0, capture(mapper, buf.dma));
    EXPECT_TRUE(m_sim.engineRunning());

    // The last close has to stop the engine before it frees the buffer, or the hardware could
    // still write into released memory.
    close(mapper);
    EXPECT_EQ(1u, m_sim.frees());
    EXPECT_FALSE(m_sim.freedWhileRunning());
    EXPECT_EQ(0u, kshim_regs_peek(&m_sim.csr(), MSGDMA_CSR_CONTROL) & MSGDMA_CTRL_IRQ_ENABLE);

    msgdma_minor* again = open(0);
    // The address was valid before the last close, but the reopened device starts without buffers
    // and refuses it.
    EXPECT_EQ(-EINVAL, capture(again, buf.dma));
}

TEST_F(RangedmaTest, MmapOnlyOfABufferOfTheDeviceAndInsideIt)
{
    msgdma_minor* file = open(0);
    msgdma_minor* second = open(0);
    msgdma_minor* other = open(1);
    msgdma_alloc_req own = alloc(file, 3 * 4096);
    msgdma_alloc_req small = alloc(file, 100);
    msgdma_alloc_req theirs = alloc(other, 4096);
    int rc = 0;

    EXPECT_NE(0u, m_sim.map(m_rd.ctl, file, own.dma, 3 * 4096, &rc));
    EXPECT_EQ(0, rc);
    // Through the device's other file, as the capture path maps.
    EXPECT_NE(0u, m_sim.map(m_rd.ctl, second, own.dma, 4096, &rc));
    EXPECT_EQ(0, rc);
    // Mappings come in whole pages, so a 100-byte buffer may be mapped with 4096 bytes, while two
    // pages are refused below.
    EXPECT_NE(0u, m_sim.map(m_rd.ctl, file, small.dma, 4096, &rc));
    EXPECT_EQ(0, rc);

    struct Case
    {
        const char* what;
        uint64_t offset;
        size_t length;
    } refused[] = {
        {"past its end", own.dma, 4 * 4096},
        {"inside it, not at its start", own.dma + 4096u, 4096},
        {"a buffer of another device", theirs.dma, 4096},
        {"no buffer at all", 0x1000, 4096},
        {"the upper half of the offset set", (1ull << 32) | own.dma, 4096},
        {"past a small buffer's page", small.dma, 2 * 4096},
    };
    // The offset with bit 32 set equals the own buffer's address once cut to 32 bits, so it is
    // refused only if the full 64-bit offset is compared.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(0u, m_sim.map(m_rd.ctl, file, c.offset, c.length, &rc));
        EXPECT_EQ(-EINVAL, rc);
    }
}

TEST_F(RangedmaTest, FbPhysAnswersOnlyForMappingsOfThisDevice)
{
    msgdma_minor* file = open(0);
    msgdma_minor* second = open(0);
    msgdma_minor* other = open(1);
    msgdma_alloc_req own = alloc(file, 2 * 4096);
    msgdma_alloc_req theirs = alloc(other, 4096);
    int rc = 0;
    uintptr_t mine = m_sim.map(m_rd.ctl, file, own.dma, 2 * 4096, &rc);
    // This mapping has the same page offset as the own buffer but comes from another driver, so
    // the offset alone cannot identify a mapping.
    uintptr_t foreignDriver = m_sim.mapForeign(4096, own.dma >> PAGE_SHIFT);
    uintptr_t otherDevice = m_sim.map(m_rd.ctl, other, theirs.dma, 4096, &rc);
    ASSERT_NE(0u, mine);

    // An address 100 bytes into the mapping still yields the start of the buffer, not the start
    // plus 100.
    msgdma_phys_req req{static_cast<uint32_t>(mine + 100), 0};
    EXPECT_EQ(0, ioctl(second, TAV_IOC_FB_PHYS, &req));
    EXPECT_EQ(static_cast<uint32_t>(mine + 100), req.uaddr);
    EXPECT_EQ(own.dma, req.offset);

    // The third address is the first byte after the two mapped pages, which checks that the end of
    // a mapping is exclusive.
    for (uintptr_t address : {foreignDriver, otherDevice, mine + 2 * 4096, uintptr_t(0)}) {
        SCOPED_TRACE(address);
        // The filler value shows that a refused request leaves the offset field unwritten.
        req = {static_cast<uint32_t>(address), 0xDEADBEEFu};
        EXPECT_EQ(-EINVAL, ioctl(file, TAV_IOC_FB_PHYS, &req));
        EXPECT_EQ(0xDEADBEEFu, req.offset);
    }
    EXPECT_EQ(-EFAULT, ioctl(file, TAV_IOC_FB_PHYS, kshim_user_bad_page()));
}

// Adapts the core's handler to the simulated platform, and reports each interrupt as handled.
bool rangedmaInterrupt(void* core)
{
    rangedma_irq(static_cast<rangedma*>(core));
    return true;
}

// The probe over a platform device whose resources are the simulated controller's windows.
class RangedmaProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kshim_log_clear();
        rangedma_init(&m_rd, m_sim.ops());
    }

    int probe() { return rangedma_probe(&m_rd, m_platform.platform()); }
    void remove() { rangedma_remove(&m_rd, m_platform.platform()); }

    MsgdmaSim m_sim;
    rangedma m_rd{};
    // Declared last because its initialisers take the addresses of the core and of the simulator's
    // windows. The order of the windows gives the resource numbers in the events: 0 control and
    // status, 1 descriptor, 2 response.
    PlatformSim m_platform{&m_rd, {&m_sim.csr(), &m_sim.desc(), &m_sim.resp()}, {rangedmaInterrupt}};
};

TEST_F(RangedmaProbe, AnInterruptAtTheFirstMomentFindsEverythingMappedAndIsCounted)
{
    // A transfer completes and interrupts the moment the line has its handler.
    m_platform.onRequest([this](unsigned int num) {
        // Runs inside the probe, while the interrupt is being requested, so the handler already
        // needs all three windows.
        m_sim.complete(64);
        kshim_platform_raise(&m_platform.device(), num);
    });

    ASSERT_EQ(0, probe());
    EXPECT_EQ(m_platform.events(), (Events{"map 0", "map 1", "map 2", "irq 0", "device"}));
    EXPECT_EQ(1u, m_platform.device().handled);
    EXPECT_EQ(0u, m_sim.pendingResponses());
    // Counted after the probe's reset, so no later step forgets it.
    EXPECT_EQ(1u, m_rd.ctl.fill_level);
    EXPECT_EQ(1u, m_rd.ctl.irq_counter);

    m_platform.clearEvents();
    remove();
    // Removal mirrors the probe exactly: the device goes first, then the interrupt, and the
    // windows last, so no handler can run on an unmapped register.
    EXPECT_EQ(m_platform.events(), (Events{"del device", "free irq 0", "unmap 2", "unmap 1", "unmap 0"}));
    EXPECT_EQ(0u, kshim_platform_held(&m_platform.device()));
    EXPECT_EQ(-1, kshim_platform_raise(&m_platform.device(), 0));
    EXPECT_EQ(0u, kshim_regs_peek(&m_sim.csr(), MSGDMA_CSR_CONTROL) & MSGDMA_CTRL_IRQ_ENABLE);
}

TEST_F(RangedmaProbe, AProbeFailingAtAnyStepLeavesNothingHeld)
{
    // The five entries stand for the acquisitions of a full probe: three windows, the interrupt
    // and the device. Each is made to fail in turn.
    const auto faults = m_platform.failEachAcquisition([this] { return probe(); });
    EXPECT_EQ(faults, std::vector<std::string>(5));
    remove();
    EXPECT_EQ(0u, kshim_platform_held(&m_platform.device()));
    EXPECT_EQ("", m_platform.releaseOrderFault());

    // Without a loaded FPGA the probe ends after the control registers, which it gives back.
    kshim_regs_poke(&m_sim.csr(), MSGDMA_CSR_CONTROL, 0xFFFFFFFFu);
    m_platform.clearEvents();
    EXPECT_EQ(-ENODEV, probe());
    EXPECT_EQ(m_platform.events(), (Events{"map 0", "unmap 0"}));
    EXPECT_TRUE(logged("no EDM (FPGA) device present\n"));
}

} // namespace
