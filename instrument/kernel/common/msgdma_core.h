/* The mSGDMA controller and the image buffers that rangedma and pixgrab share: the controller's reset
 * and stop sequences, four minors with their buffer registries, buffer allocation, the mmap and
 * mapping-lookup checks and the completion count. */
#ifndef MSGDMA_CORE_H
#define MSGDMA_CORE_H

#include "tav_kenv.h"
#include "tav_probe.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MSGDMA_MINORS 4
#define MSGDMA_BUF_MAGIC 0x12345678u
#define MSGDMA_WAIT_TRIES 10000

/* Resource 0, control and status. */
#define MSGDMA_CSR_STATUS 0x0
#define MSGDMA_CSR_CONTROL 0x4
#define MSGDMA_CSR_RESP_FILL 0xC
#define MSGDMA_STATUS_CLEAR_ALL 0x3FFu
#define MSGDMA_STATUS_IRQ 0x200u
#define MSGDMA_STATUS_RESETTING 0x40u
#define MSGDMA_STATUS_STOPPED 0x20u
#define MSGDMA_CTRL_STOP 0x1u
#define MSGDMA_CTRL_RESET 0x2u
#define MSGDMA_CTRL_IRQ_ENABLE 0x10u
/* Resource 1, the standard descriptor; writing MSGDMA_DESC_GO to its control queues it. */
#define MSGDMA_DESC_READ 0x0
#define MSGDMA_DESC_WRITE 0x4
#define MSGDMA_DESC_LENGTH 0x8
#define MSGDMA_DESC_CONTROL 0xC
#define MSGDMA_DESC_GO 0x80FFF000u
/* Resource 2, one response per completed descriptor; reading its status takes it. */
#define MSGDMA_RESP_BYTES 0x0
#define MSGDMA_RESP_STATUS 0x4
#define MSGDMA_RESP_ERROR_MASK 0xFFu

/* Memory resources of the platform device, in this order. */
#define MSGDMA_RES_CSR 0
#define MSGDMA_RES_DESC 1
#define MSGDMA_RES_RESP 2

/* ioctls both modules answer alike (type 'C'). */
#define TAV_IOC_FB_ALLOC 0x800C4300u
#define TAV_IOC_FB_PHYS 0x80084301u

struct msgdma_buf
{
    size_t size;
    dma_addr_t dma;
    void* cpu;
    struct msgdma_buf* next;
};

struct msgdma_minor
{
    unsigned int index;
    /* Open files of this minor; its buffers live until the last one is released. */
    unsigned int opens;
    struct msgdma_buf* bufs;
    /* The struct device of the minor in the kernel glue. */
    void* os;
};

/* A user mapping the glue found at an address, made by this driver's mmap. */
struct msgdma_mapping
{
    const void* buf;
    unsigned long pgoff;
};

/* What the glue provides: buffer memory with its record, and the lookup of a user address among the
 * caller's mappings (under the mmap lock, answering only mappings made by this driver). */
struct msgdma_ops
{
    struct msgdma_buf* (*alloc)(void* ctx, struct msgdma_minor* minor, size_t size);
    void (*free)(void* ctx, struct msgdma_minor* minor, struct msgdma_buf* buf);
    int (*find_mapping)(void* ctx, unsigned long uaddr, struct msgdma_mapping* out);
    void* ctx;
};

struct msgdma_ctl
{
    struct tav_regs csr;
    struct tav_regs desc;
    struct tav_regs resp;
    /* Guards the counters, the current minor, the buffer lists and the register sequences. */
    spinlock_t lock;
    wait_queue_head_t wq;
    struct msgdma_minor minors[MSGDMA_MINORS];
    const struct msgdma_ops* ops;
    struct msgdma_minor* current_minor;
    u32 irq_counter;
    u32 request_count;
    u32 fill_level;
};

struct msgdma_alloc_req
{
    u32 size;
    u32 dma;
    u32 kernel;
};

struct msgdma_phys_req
{
    u32 uaddr;
    u32 offset;
};

void msgdma_init(struct msgdma_ctl* ctl, const struct msgdma_ops* ops);
/* Reset the dispatcher and wait for it (caller holds the lock or owns the controller alone). */
void msgdma_reset(struct msgdma_ctl* ctl);
/* Stop the dispatcher and wait until it reports stopped. */
void msgdma_stop(struct msgdma_ctl* ctl);
void msgdma_irq_enable(struct msgdma_ctl* ctl, bool on);
/* Probe's last step: counters 0, controller reset. */
void msgdma_start(struct msgdma_ctl* ctl);
/* Remove's first step: interrupt off, controller reset. */
void msgdma_shutdown(struct msgdma_ctl* ctl);
/* Probe steps of the controller. drv is the module's core, whose first member is its struct msgdma_ctl.
 * map: resource num (MSGDMA_RES_*) into its window. start: msgdma_start, undone by msgdma_shutdown. */
int msgdma_step_map(void* drv, const struct tav_platform* pf, unsigned int num);
void msgdma_step_unmap(void* drv, const struct tav_platform* pf, unsigned int num);
int msgdma_step_start(void* drv, const struct tav_platform* pf, unsigned int arg);
void msgdma_step_shutdown(void* drv, const struct tav_platform* pf, unsigned int arg);
/* Open of a file on minor index: NULL for a minor the driver has not. Resets the controller. */
struct msgdma_minor* msgdma_open(struct msgdma_ctl* ctl, unsigned int index);
/* Counts the release. On the minor's last open file its buffers are unlinked, stop (when given) halts
 * the engine and the minor stops being current, all under one hold of the lock; then the buffers are
 * freed. */
void msgdma_release(struct msgdma_ctl* ctl, struct msgdma_minor* minor, void (*stop)(struct msgdma_ctl* ctl));
/* The minor's buffer at that bus address, or NULL; caller holds the lock. */
struct msgdma_buf* msgdma_find_locked(struct msgdma_minor* minor, u32 dma);
bool msgdma_owns_locked(const struct msgdma_minor* minor, const void* buf);
/* TAV_IOC_FB_ALLOC: size 0 takes the size from the request, else every buffer has that size. */
long msgdma_fb_alloc(struct msgdma_ctl* ctl, struct msgdma_minor* minor, unsigned long arg, size_t size);
long msgdma_fb_phys(struct msgdma_ctl* ctl, struct msgdma_minor* minor, unsigned long arg);
/* A mapping of len bytes at page offset pgoff must start at the bus address of one of the minor's
 * buffers and fit in it; *out is that buffer. */
int msgdma_mmap_check(struct msgdma_ctl* ctl, struct msgdma_minor* minor, unsigned long pgoff,
                      unsigned long len, struct msgdma_buf** out);
/* Reads the responses the controller holds; answers their number and the last one's bytes and status. */
u32 msgdma_take_responses(struct msgdma_ctl* ctl, u32* bytes, u32* status);

#ifdef __cplusplus
}
#endif

#endif
