/*
 * Runs a DMA controller through three register windows and keeps a list of image buffers for each
 * minor. The probe steps map the windows and reset the controller; an open resets it again and
 * turns its interrupt on; allocation appends buffers to the minor's list, against which address
 * lookups and mappings are checked; the last release unlinks and frees them. One spinlock guards
 * counters, lists and register sequences, while allocating, freeing and copying to or from user
 * space happen outside it.
 */
#include "msgdma_core.h"

/* Has to run before anything takes the lock. The ops pointer is kept, not its contents, so the
   table must outlive the controller. The register windows are left alone here; msgdma_step_map
   fills them. */
void msgdma_init(struct msgdma_ctl* ctl, const struct msgdma_ops* ops)
{
    unsigned int i;

    spin_lock_init(&ctl->lock);
    init_waitqueue_head(&ctl->wq);
    for (i = 0; i < MSGDMA_MINORS; i++) {
        ctl->minors[i].index = i;
        ctl->minors[i].opens = 0;
        ctl->minors[i].bufs = NULL;
    }
    ctl->ops = ops;
    ctl->current_minor = NULL;
    ctl->irq_counter = 0;
    ctl->request_count = 0;
    ctl->fill_level = 0;
}

/* Busy-waits for at most MSGDMA_WAIT_TRIES rounds of 1 µs, so roughly 10 ms, and callers in this
   file hold the lock with interrupts off meanwhile. A timeout is only logged; callers are not told
   and carry on. */
void msgdma_reset(struct msgdma_ctl* ctl)
{
    int tries;

    tav_wr(&ctl->csr, MSGDMA_CSR_STATUS, MSGDMA_STATUS_CLEAR_ALL);
    /* A plain write, not a read-modify-write: the interrupt enable bit is written as 0, so whoever
       needs interrupts must enable them after the reset. */
    tav_wr(&ctl->csr, MSGDMA_CSR_CONTROL, MSGDMA_CTRL_RESET);
    for (tries = 0; tries < MSGDMA_WAIT_TRIES; tries++) {
        if (!(tav_rd(&ctl->csr, MSGDMA_CSR_STATUS) & MSGDMA_STATUS_RESETTING))
            break;
        udelay(1);
    }
    if (tries == MSGDMA_WAIT_TRIES)
        printk(KERN_WARNING "SGDMA resetting bit not cleared!\n");
    /* Cleared a second time so that status bits raised during the reset are not left for the next
       user. */
    tav_wr(&ctl->csr, MSGDMA_CSR_STATUS, MSGDMA_STATUS_CLEAR_ALL);
    printk(KERN_INFO "msgdma_reset: dma_csr->status 0x%x\n", tav_rd(&ctl->csr, MSGDMA_CSR_STATUS));
    printk(KERN_INFO "msgdma_reset: dma_csr->control 0x%x\n", tav_rd(&ctl->csr, MSGDMA_CSR_CONTROL));
}

/* Waits for a bit to appear, where msgdma_reset waits for one to vanish. The signature fits the
   stop callback of msgdma_release, which calls it under the lock, so it must not sleep. */
void msgdma_stop(struct msgdma_ctl* ctl)
{
    int tries;

    tav_wr(&ctl->csr, MSGDMA_CSR_STATUS, MSGDMA_STATUS_CLEAR_ALL);
    tav_wr(&ctl->csr, MSGDMA_CSR_CONTROL, MSGDMA_CTRL_STOP);
    for (tries = 0; tries < MSGDMA_WAIT_TRIES; tries++) {
        if (tav_rd(&ctl->csr, MSGDMA_CSR_STATUS) & MSGDMA_STATUS_STOPPED)
            break;
        udelay(1);
    }
    if (tries == MSGDMA_WAIT_TRIES)
        printk(KERN_WARNING "SGDMA stop bit not set!\n");
}

/* Reads, changes and writes back the register to keep its other bits. Two callers at once could
   undo each other's change, hence the callers here hold the lock. */
void msgdma_irq_enable(struct msgdma_ctl* ctl, bool on)
{
    u32 control = tav_rd(&ctl->csr, MSGDMA_CSR_CONTROL);

    if (on)
        control |= MSGDMA_CTRL_IRQ_ENABLE;
    else
        control &= ~MSGDMA_CTRL_IRQ_ENABLE;
    tav_wr(&ctl->csr, MSGDMA_CSR_CONTROL, control);
}

void msgdma_start(struct msgdma_ctl* ctl)
{
    unsigned long flags;

    spin_lock_irqsave(&ctl->lock, flags);
    ctl->fill_level = 0;
    ctl->request_count = 0;
    msgdma_reset(ctl);
    spin_unlock_irqrestore(&ctl->lock, flags);
}

/* The interrupt goes off before the reset so that the reset cannot raise one. Buffers are not
   freed here; that is left to msgdma_release. */
void msgdma_shutdown(struct msgdma_ctl* ctl)
{
    unsigned long flags;

    spin_lock_irqsave(&ctl->lock, flags);
    msgdma_irq_enable(ctl, false);
    msgdma_reset(ctl);
    spin_unlock_irqrestore(&ctl->lock, flags);
}

static struct tav_regs* msgdma_window(struct msgdma_ctl* ctl, unsigned int num)
{
    switch (num) {
    case MSGDMA_RES_CSR:
        return &ctl->csr;
    case MSGDMA_RES_DESC:
        return &ctl->desc;
    case MSGDMA_RES_RESP:
        return &ctl->resp;
    default:
        return NULL;
    }
}

int msgdma_step_map(void* drv, const struct tav_platform* pf, unsigned int num)
{
    struct tav_regs* regs = msgdma_window(drv, num);

    if (!regs)
        return -EINVAL;
    return pf->map(pf->ctx, num, regs);
}

/* Relies on num having been mapped before: unlike msgdma_step_map it does not check for an unknown
   window. */
void msgdma_step_unmap(void* drv, const struct tav_platform* pf, unsigned int num)
{
    pf->unmap(pf->ctx, num, msgdma_window(drv, num));
}

/* Reports success even if the reset timed out, since msgdma_start returns nothing. */
int msgdma_step_start(void* drv, const struct tav_platform* pf, unsigned int arg)
{
    (void)pf;
    (void)arg;
    msgdma_start(drv);
    return 0;
}

void msgdma_step_shutdown(void* drv, const struct tav_platform* pf, unsigned int arg)
{
    (void)pf;
    (void)arg;
    msgdma_shutdown(drv);
}

struct msgdma_minor* msgdma_open(struct msgdma_ctl* ctl, unsigned int index)
{
    struct msgdma_minor* minor;
    unsigned long flags;

    if (index >= MSGDMA_MINORS)
        return NULL;
    minor = &ctl->minors[index];
    /* Every open resets the controller, also a second open of a minor already in use. */
    spin_lock_irqsave(&ctl->lock, flags);
    minor->opens++;
    /* The interrupt stays off until the counters are 0, so a completion from before the open is
       not counted for the new user. */
    msgdma_irq_enable(ctl, false);
    msgdma_reset(ctl);
    ctl->irq_counter = 0;
    ctl->fill_level = 0;
    ctl->request_count = 0;
    msgdma_irq_enable(ctl, true);
    spin_unlock_irqrestore(&ctl->lock, flags);
    return minor;
}

void msgdma_release(struct msgdma_ctl* ctl, struct msgdma_minor* minor, void (*stop)(struct msgdma_ctl* ctl))
{
    struct msgdma_buf* bufs = NULL;
    unsigned long flags;

    spin_lock_irqsave(&ctl->lock, flags);
    /* The check keeps the unsigned count from wrapping. With two open files the first release goes
       from 2 to 1 and changes nothing else; the second reaches 0 and cleans up. */
    if (minor->opens > 0)
        minor->opens--;
    /* Decided and unlinked at once, so a file opening meanwhile keeps what it allocates. */
    if (minor->opens == 0) {
        bufs = minor->bufs;
        minor->bufs = NULL;
        /* The engine is halted before the buffers are freed below, or it could still write into
           memory that has been given back. */
        if (stop)
            stop(ctl);
        if (ctl->current_minor == minor)
            ctl->current_minor = NULL;
    }
    spin_unlock_irqrestore(&ctl->lock, flags);
    /* Freed outside the lock: coherent memory must not be freed with interrupts off. */
    while (bufs) {
        /* Read before the call, because free also releases the record that holds the link. */
        struct msgdma_buf* next = bufs->next;

        ctl->ops->free(ctl->ops->ctx, minor, bufs);
        bufs = next;
    }
}

/* Both sides are compared as 64 bits, so a buffer at 0x100001000 does not match the 32-bit address
   0x1000. */
struct msgdma_buf* msgdma_find_locked(struct msgdma_minor* minor, u32 dma)
{
    struct msgdma_buf* buf;

    for (buf = minor->bufs; buf; buf = buf->next)
        if ((u64)buf->dma == (u64)dma)
            return buf;
    return NULL;
}

/* Compares addresses only and never dereferences buf, so a pointer to a record already freed can
   be passed in. */
bool msgdma_owns_locked(const struct msgdma_minor* minor, const void* buf)
{
    const struct msgdma_buf* b;

    for (b = minor->bufs; b; b = b->next)
        if ((const void*)b == buf)
            return true;
    return false;
}

long msgdma_fb_alloc(struct msgdma_ctl* ctl, struct msgdma_minor* minor, unsigned long arg, size_t size)
{
    void __user* uarg = (void __user*)arg;
    struct msgdma_alloc_req req;
    struct msgdma_buf* buf;
    struct msgdma_buf** tail;
    unsigned long flags;

    if (copy_from_user(&req, uarg, sizeof(req)))
        return -EFAULT;
    /* A fixed size from the caller overrides the request. If both are 0, the size check below
       rejects the call. */
    if (size == 0)
        size = req.size;
    /* The first word gets the marker: a buffer must hold it. */
    if (size < sizeof(u32))
        return -EINVAL;
    buf = ctl->ops->alloc(ctl->ops->ctx, minor, size);
    if (!buf) {
        printk(KERN_ERR "memory alloc size %zd failed\n", size);
        return -ENOMEM;
    }
    buf->size = size;
    buf->next = NULL;
    *(u32*)buf->cpu = MSGDMA_BUF_MAGIC;
    /* The reply fields are 32 bits wide, so only the low halves of the addresses are returned,
       along with the size really used. */
    req.size = (u32)size;
    req.dma = lower_32_bits(buf->dma);
    req.kernel = lower_32_bits((uintptr_t)buf->cpu);
    /* Answer first: a buffer the caller never learnt of is not kept. */
    if (copy_to_user(uarg, &req, sizeof(req))) {
        ctl->ops->free(ctl->ops->ctx, minor, buf);
        return -EFAULT;
    }
    spin_lock_irqsave(&ctl->lock, flags);
    /* Walks the links themselves, not the records, so an empty list needs no special case: tail
       then still points at minor->bufs. */
    for (tail = &minor->bufs; *tail; tail = &(*tail)->next)
        ;
    *tail = buf;
    spin_unlock_irqrestore(&ctl->lock, flags);
    return 0;
}

long msgdma_fb_phys(struct msgdma_ctl* ctl, struct msgdma_minor* minor, unsigned long arg)
{
    void __user* uarg = (void __user*)arg;
    struct msgdma_phys_req req;
    struct msgdma_mapping map;
    unsigned long flags;
    bool ours;

    if (copy_from_user(&req, uarg, sizeof(req)))
        return -EFAULT;
    if (ctl->ops->find_mapping(ctl->ops->ctx, req.uaddr, &map))
        return -EINVAL;
    spin_lock_irqsave(&ctl->lock, flags);
    /* The mapping may belong to a buffer of another minor, so it counts only if the record is in
       this minor's own list. */
    ours = msgdma_owns_locked(minor, map.buf);
    spin_unlock_irqrestore(&ctl->lock, flags);
    if (!ours)
        return -EINVAL;
    /* Widened before the shift so that no bits are lost where unsigned long has 32 bits. With 4
       KiB pages, page offset 0x12345 gives 0x12345000, the bus address that msgdma_mmap_check
       requires as offset. */
    req.offset = lower_32_bits((u64)map.pgoff << PAGE_SHIFT);
    if (copy_to_user(uarg, &req, sizeof(req)))
        return -EFAULT;
    return 0;
}

/* The offset must hit the start of a buffer exactly. With 4 KiB pages a buffer of 5000 bytes
   accepts lengths up to 8192. On failure *out is not written; on success the record stays valid
   only while the minor has an open file. */
int msgdma_mmap_check(struct msgdma_ctl* ctl, struct msgdma_minor* minor, unsigned long pgoff,
                      unsigned long len, struct msgdma_buf** out)
{
    u64 offset = (u64)pgoff << PAGE_SHIFT;
    struct msgdma_buf* buf;
    unsigned long flags;
    int rc = -EINVAL;

    spin_lock_irqsave(&ctl->lock, flags);
    for (buf = minor->bufs; buf; buf = buf->next) {
        /* Coherent memory comes in whole pages, so the last partial page is the buffer's own. */
        if ((u64)buf->dma == offset && len > 0 && len <= PAGE_ALIGN(buf->size)) {
            *out = buf;
            rc = 0;
            break;
        }
    }
    spin_unlock_irqrestore(&ctl->lock, flags);
    return rc;
}

u32 msgdma_take_responses(struct msgdma_ctl* ctl, u32* bytes, u32* status)
{
    /* The fill level is read once, so responses arriving during the loop wait for the next call.
       With none waiting, *bytes and *status stay untouched and the caller must look at the
       returned count first. Within a round the byte count is read first, because reading the
       status removes the response. */
    u32 n = tav_rd(&ctl->csr, MSGDMA_CSR_RESP_FILL) & 0xFFFFu;
    u32 i;

    for (i = 0; i < n; i++) {
        *bytes = tav_rd(&ctl->resp, MSGDMA_RESP_BYTES);
        *status = tav_rd(&ctl->resp, MSGDMA_RESP_STATUS);
    }
    return n;
}
