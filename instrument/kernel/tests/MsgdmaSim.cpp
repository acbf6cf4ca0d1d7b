/*
 * Simulates an mSGDMA engine by hooking the register blocks the core writes and reads. A GO write
 * to the descriptor block marks the engine running, complete() marks it idle and queues a
 * response, and reading that response's status takes it off the queue. The memory ops hand the
 * core kshim DMA buffers and record how many come back and whether one did so while the engine
 * ran. The hooks are static and reach their object through ctx. User mappings are plain records
 * that findMapping() searches by address.
 */
#include "MsgdmaSim.h"

namespace kerneltest {

namespace {
// Status reads a reset takes to finish.
const unsigned int kResetReads = 3;
} // namespace

MsgdmaSim::MsgdmaSim()
{
    kshim_regs_init(&m_csr, "csr");
    kshim_regs_init(&m_desc, "descriptor");
    kshim_regs_init(&m_resp, "response");
    m_csr.on_write = onCsrWrite;
    m_csr.on_read = onCsrRead;
    // The register blocks and the ops keep this raw pointer, so the object must stay at one
    // address; the deleted copy operations ensure that.
    m_csr.ctx = this;
    m_desc.on_write = onDescWrite;
    m_desc.ctx = this;
    m_resp.on_read = onRespRead;
    m_resp.ctx = this;
    m_ops.alloc = alloc;
    m_ops.free = release;
    m_ops.find_mapping = findMapping;
    m_ops.ctx = this;
}

MsgdmaSim::~MsgdmaSim()
{
    kshim_regs_destroy(&m_csr);
    kshim_regs_destroy(&m_desc);
    kshim_regs_destroy(&m_resp);
}

void MsgdmaSim::attach(msgdma_ctl& ctl)
{
    ctl.csr.hw = &m_csr;
    ctl.desc.hw = &m_desc;
    ctl.resp.hw = &m_resp;
    ctl.ops = &m_ops;
}

// Raises no interrupt: the caller runs the core's handler afterwards, which then finds the
// response queued.
void MsgdmaSim::complete(uint32_t bytes, uint32_t status)
{
    m_responses.push_back({bytes, status});
    m_running = false;
}

void MsgdmaSim::onCsrWrite(kshim_regs* regs, unsigned int off, uint32_t value, void* ctx)
{
    auto* self = static_cast<MsgdmaSim*>(ctx);
    uint32_t status = kshim_regs_peek(regs, MSGDMA_CSR_STATUS);
    // Status bits are cleared by writing ones: with 0x6 stored, writing 0x2 leaves 0x4.
    if (off == MSGDMA_CSR_STATUS) {
        kshim_regs_poke(regs, off, status & ~value);
        return;
    }
    kshim_regs_poke(regs, off, value);
    if (off != MSGDMA_CSR_CONTROL)
        return;
    // A reset also drops the responses still waiting and idles the engine, even when stops are set
    // to stick. The resetting bit then stays until onCsrRead() has counted enough status reads.
    if (value & MSGDMA_CTRL_RESET) {
        self->m_running = false;
        self->m_responses.clear();
        self->m_resetCountdown = kResetReads;
        kshim_regs_poke(regs, MSGDMA_CSR_STATUS, status | MSGDMA_STATUS_RESETTING);
    }
    // A stuck stop leaves m_running set too, so a buffer freed after it counts as freed while
    // running.
    if ((value & MSGDMA_CTRL_STOP) && !self->m_stopStuck) {
        self->m_running = false;
        kshim_regs_poke(regs, MSGDMA_CSR_STATUS, status | MSGDMA_STATUS_STOPPED);
    }
}

uint32_t MsgdmaSim::onCsrRead(kshim_regs* regs, unsigned int off, uint32_t stored, void* ctx)
{
    auto* self = static_cast<MsgdmaSim*>(ctx);
    if (off == MSGDMA_CSR_RESP_FILL)
        return static_cast<uint32_t>(self->m_responses.size());
    // With kResetReads at 3, the first two status reads still show the resetting bit and the third
    // already returns it clear. While the reset is stuck the countdown does not move.
    if (off == MSGDMA_CSR_STATUS && (stored & MSGDMA_STATUS_RESETTING) && !self->m_resetStuck) {
        // The reset ends: its status and control bits clear.
        if (self->m_resetCountdown > 0 && --self->m_resetCountdown == 0) {
            stored &= ~MSGDMA_STATUS_RESETTING;
            kshim_regs_poke(regs, off, stored);
            kshim_regs_poke(regs, MSGDMA_CSR_CONTROL,
                            kshim_regs_peek(regs, MSGDMA_CSR_CONTROL) & ~MSGDMA_CTRL_RESET);
        }
    }
    return stored;
}

void MsgdmaSim::onDescWrite(kshim_regs* regs, unsigned int off, uint32_t value, void* ctx)
{
    kshim_regs_poke(regs, off, value);
    if (off == MSGDMA_DESC_CONTROL && value == MSGDMA_DESC_GO)
        static_cast<MsgdmaSim*>(ctx)->m_running = true;
}

uint32_t MsgdmaSim::onRespRead(kshim_regs*, unsigned int off, uint32_t stored, void* ctx)
{
    auto* self = static_cast<MsgdmaSim*>(ctx);
    if (self->m_responses.empty())
        return stored;
    Response front = self->m_responses.front();
    // The byte count leaves the response queued, so it has to be read before the status; the other
    // way round it would come from the next response.
    if (off == MSGDMA_RESP_BYTES)
        return front.bytes;
    // Reading the status takes the response.
    self->m_responses.pop_front();
    return front.status;
}

msgdma_buf* MsgdmaSim::alloc(void*, msgdma_minor*, size_t size)
{
    uint64_t dma = 0;
    void* cpu = kshim_dma_alloc(size, &dma);
    if (!cpu)
        return nullptr;
    auto* buf = new msgdma_buf();
    buf->cpu = cpu;
    buf->dma = dma;
    buf->size = size;
    return buf;
}

void MsgdmaSim::release(void* ctx, msgdma_minor*, msgdma_buf* buf)
{
    auto* self = static_cast<MsgdmaSim*>(ctx);
    // The flag is never cleared again, so a test can check it after the last release.
    if (self->m_running)
        self->m_freedWhileRunning = true;
    self->m_frees++;
    kshim_dma_free(buf->cpu, buf->dma);
    delete buf;
}

int MsgdmaSim::findMapping(void* ctx, unsigned long uaddr, msgdma_mapping* out)
{
    auto* self = static_cast<MsgdmaSim*>(ctx);
    for (const Mapping& m : self->m_mappings) {
        // The end is exclusive. An address anywhere inside matches, but the answer is the
        // mapping's first page offset, not that of the address.
        if (uaddr >= m.start && uaddr < m.start + m.length) {
            if (!m.ours)
                return -EINVAL;
            out->buf = m.buf;
            out->pgoff = m.pgoff;
            return 0;
        }
    }
    return -EINVAL;
}

uintptr_t MsgdmaSim::addMapping(size_t length, const void* buf, unsigned long pgoff, bool ours)
{
    uintptr_t start = m_nextUser;
    // The extra page leaves a gap, so an address just past one mapping never falls into the next.
    // With 4096-byte pages, a length of 5000 advances by 8192 + 4096.
    m_nextUser += PAGE_ALIGN(length) + PAGE_SIZE;
    m_mappings.push_back({start, length, buf, pgoff, ours});
    return start;
}

uintptr_t MsgdmaSim::map(msgdma_ctl& ctl, msgdma_minor* minor, uint64_t offset, size_t length, int* rc)
{
    unsigned long pgoff = static_cast<unsigned long>(offset >> PAGE_SHIFT);
    msgdma_buf* buf = nullptr;
    *rc = msgdma_mmap_check(&ctl, minor, pgoff, length, &buf);
    if (*rc != 0)
        return 0;
    return addMapping(length, buf, pgoff, true);
}

uintptr_t MsgdmaSim::mapForeign(size_t length, unsigned long pgoff)
{
    return addMapping(length, nullptr, pgoff, false);
}

} // namespace kerneltest
