#pragma once

#include "msgdma_core.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kerneltest {

// The mSGDMA controller behind hooked register arrays, buffer memory at fake bus addresses and the
// caller's user mappings, wired into a core's controller state.
class MsgdmaSim
{
public:
    struct Mapping
    {
        uintptr_t start;
        size_t length;
        const void* buf;
        unsigned long pgoff;
        bool ours;
    };

    MsgdmaSim();
    ~MsgdmaSim();
    MsgdmaSim(const MsgdmaSim&) = delete;
    MsgdmaSim& operator=(const MsgdmaSim&) = delete;

    // Points the controller's windows and ops here; call after the core's init.
    void attach(msgdma_ctl& ctl);
    const msgdma_ops* ops() const { return &m_ops; }

    kshim_regs& csr() { return m_csr; }
    kshim_regs& desc() { return m_desc; }
    kshim_regs& resp() { return m_resp; }

    // The engine finished a descriptor: one more response waits to be read.
    void complete(uint32_t bytes, uint32_t status = 0);
    size_t pendingResponses() const { return m_responses.size(); }
    // The resetting bit never clears / the stopped bit never comes.
    void setResetStuck(bool stuck) { m_resetStuck = stuck; }
    void setStopStuck(bool stuck) { m_stopStuck = stuck; }
    bool engineRunning() const { return m_running; }
    bool freedWhileRunning() const { return m_freedWhileRunning; }
    size_t frees() const { return m_frees; }

    // The glue's mmap: the core's check, then a user mapping of the buffer at a fresh address (0 when
    // refused, with the errno in *rc).
    uintptr_t map(msgdma_ctl& ctl, msgdma_minor* minor, uint64_t offset, size_t length, int* rc);
    // A mapping some other driver made.
    uintptr_t mapForeign(size_t length, unsigned long pgoff);

private:
    static void onCsrWrite(kshim_regs* regs, unsigned int off, uint32_t value, void* ctx);
    static uint32_t onCsrRead(kshim_regs* regs, unsigned int off, uint32_t stored, void* ctx);
    static void onDescWrite(kshim_regs* regs, unsigned int off, uint32_t value, void* ctx);
    static uint32_t onRespRead(kshim_regs* regs, unsigned int off, uint32_t stored, void* ctx);
    static msgdma_buf* alloc(void* ctx, msgdma_minor* minor, size_t size);
    static void release(void* ctx, msgdma_minor* minor, msgdma_buf* buf);
    static int findMapping(void* ctx, unsigned long uaddr, msgdma_mapping* out);
    uintptr_t addMapping(size_t length, const void* buf, unsigned long pgoff, bool ours);

    struct Response
    {
        uint32_t bytes;
        uint32_t status;
    };

    kshim_regs m_csr;
    kshim_regs m_desc;
    kshim_regs m_resp;
    msgdma_ops m_ops;
    std::deque<Response> m_responses;
    std::vector<Mapping> m_mappings;
    uintptr_t m_nextUser = 0x40000000u;
    unsigned int m_resetCountdown = 0;
    bool m_resetStuck = false;
    bool m_stopStuck = false;
    bool m_running = false;
    bool m_freedWhileRunning = false;
    size_t m_frees = 0;
};

} // namespace kerneltest
