/*
 * Turns a capture request into one descriptor for the DMA engine, and the engine's responses into
 * a count that polls take one at a time. After init, probe walks a step table that remove walks
 * too. A capture looks up the bus address among the minor's buffers and starts the transfer; the
 * interrupt drains the responses, notes the bytes for the current minor and wakes the waiters. The
 * controller lock guards the descriptor writes, the counts and the byte records across these
 * paths.
 */
#include "rangedma_core.h"

void rangedma_init(struct rangedma* rd, const struct msgdma_ops* ops)
{
    unsigned int i;

    msgdma_init(&rd->ctl, ops);
    for (i = 0; i < MSGDMA_MINORS; i++)
        rd->last_bytes[i] = 0;
}

/* Needs the CSR window mapped. Control alone decides: all ones, as a bus gives when nothing
   answers, means no device, while any other value passes, 0 included. Status only goes to the log. */
int rangedma_check_present(struct rangedma* rd)
{
    u32 status = tav_rd(&rd->ctl.csr, MSGDMA_CSR_STATUS);
    u32 control = tav_rd(&rd->ctl.csr, MSGDMA_CSR_CONTROL);

    printk(KERN_INFO "dma_csr->status 0x%x, control 0x%x\n", status, control);
    if (control == 0xFFFFFFFFu) {
        printk(KERN_ERR "no EDM (FPGA) device present\n");
        return -ENODEV;
    }
    return 0;
}

static int rangedma_step_present(void* drv, const struct tav_platform* pf, unsigned int arg)
{
    (void)pf;
    (void)arg;
    return rangedma_check_present(drv);
}

/* The shared controller steps take the core for its controller. */
_Static_assert(offsetof(struct rangedma, ctl) == 0, "the controller is the core's first member");

/* A missing FPGA fails the second step, so only the CSR window has to be unmapped again. The
   devices come last, when a first open can already be served. */
static const struct tav_probe_step rangedma_steps[] = {
    {msgdma_step_map, msgdma_step_unmap, MSGDMA_RES_CSR},
    {rangedma_step_present, NULL, 0},
    {msgdma_step_map, msgdma_step_unmap, MSGDMA_RES_DESC},
    {msgdma_step_map, msgdma_step_unmap, MSGDMA_RES_RESP},
    {msgdma_step_start, msgdma_step_shutdown, 0},
    {tav_step_request_irq, tav_step_free_irq, 0},
    {tav_step_add_device, tav_step_del_device, 0},
};

int rangedma_probe(struct rangedma* rd, const struct tav_platform* pf)
{
    return tav_probe(rangedma_steps, ARRAY_SIZE(rangedma_steps), rd, pf);
}

void rangedma_remove(struct rangedma* rd, const struct tav_platform* pf)
{
    tav_remove(rangedma_steps, ARRAY_SIZE(rangedma_steps), rd, pf);
}

struct msgdma_minor* rangedma_open(struct rangedma* rd, unsigned int index)
{
    printk(KERN_INFO "%s: %d\n", __func__, (int)index);
    pr_debug("%s: camera %d\n", __func__, (int)index);
    return msgdma_open(&rd->ctl, index);
}

void rangedma_release(struct rangedma* rd, struct msgdma_minor* minor)
{
    unsigned long flags;

    printk(KERN_INFO "%s: %d\n", __func__, (int)minor->index);
    spin_lock_irqsave(&rd->ctl.lock, flags);
    msgdma_irq_enable(&rd->ctl, false);
    spin_unlock_irqrestore(&rd->ctl.lock, flags);
    /* The engine may still write into the buffers: reset it and wait before they go. */
    msgdma_release(&rd->ctl, minor, msgdma_reset);
}

static long rangedma_capture(struct rangedma* rd, struct msgdma_minor* minor, u32 dma)
{
    struct msgdma_ctl* ctl = &rd->ctl;
    struct msgdma_buf* buf;
    unsigned long flags;

    spin_lock_irqsave(&ctl->lock, flags);
    buf = msgdma_find_locked(minor, dma);
    if (!buf) {
        spin_unlock_irqrestore(&ctl->lock, flags);
        printk(KERN_ERR "invalid dma address 0x%x\n", dma);
        return -EINVAL;
    }
    /* The interrupt handler credits the bytes to this minor, so it is set under the same lock as
       the start. */
    ctl->current_minor = minor;
    tav_wr(&ctl->desc, MSGDMA_DESC_READ, 0);
    tav_wr(&ctl->desc, MSGDMA_DESC_WRITE, lower_32_bits(buf->dma));
    tav_wr(&ctl->desc, MSGDMA_DESC_LENGTH, (u32)buf->size);
    /* GO comes last because it hands over the descriptor, whose addresses and length must be in
       place by then. */
    tav_wr(&ctl->desc, MSGDMA_DESC_CONTROL, MSGDMA_DESC_GO);
    ctl->request_count++;
    spin_unlock_irqrestore(&ctl->lock, flags);
    return 0;
}

long rangedma_ioctl(struct rangedma* rd, struct msgdma_minor* minor, unsigned int cmd, unsigned long arg)
{
    unsigned long flags;
    u32 bytes;

    switch (cmd) {
    case TAV_IOC_FB_ALLOC:
        return msgdma_fb_alloc(&rd->ctl, minor, arg, 0);
    case TAV_IOC_FB_PHYS:
        return msgdma_fb_phys(&rd->ctl, minor, arg);
    case TAV_IOC_CAPTURE:
        /* The argument is the bus address itself, not a pointer to it. */
        return rangedma_capture(rd, minor, lower_32_bits((u64)arg));
    case TAV_IOC_XFER_COUNT:
        spin_lock_irqsave(&rd->ctl.lock, flags);
        bytes = rd->last_bytes[minor->index];
        spin_unlock_irqrestore(&rd->ctl.lock, flags);
        /* The copy may fault and sleep, so it runs after the unlock on a local taken under the
           spinlock. */
        if (copy_to_user((void __user*)arg, &bytes, sizeof(bytes)))
            return -EFAULT;
        return 0;
    default:
        return -EINVAL;
    }
}

/* With fill_level 2, two calls return the readable mask and a third returns 0. The count is the
   controller's, not the minor's, so minor plays no part. */
unsigned int rangedma_poll(struct rangedma* rd, struct msgdma_minor* minor)
{
    struct msgdma_ctl* ctl = &rd->ctl;
    unsigned int mask = 0;
    unsigned long flags;

    (void)minor;
    spin_lock_irqsave(&ctl->lock, flags);
    if (ctl->fill_level > 1)
        pr_debug("%s irq_counter %d, request_count %d, dma_fill_level %d\n", __func__, (int)ctl->irq_counter,
                 (int)ctl->request_count, (int)ctl->fill_level);
    if (ctl->fill_level >= 1) {
        ctl->fill_level--;
        mask = POLLIN | POLLRDNORM;
    }
    spin_unlock_irqrestore(&ctl->lock, flags);
    return mask;
}

void rangedma_irq(struct rangedma* rd)
{
    struct msgdma_ctl* ctl = &rd->ctl;
    u32 bytes = 0;
    u32 status = 0;
    unsigned long flags;
    u32 n;

    spin_lock_irqsave(&ctl->lock, flags);
    /* Acknowledged before the drain, so a response that arrives later raises the interrupt again.
       The other way round, its flag could be cleared with the response uncounted. */
    tav_wr(&ctl->csr, MSGDMA_CSR_STATUS, MSGDMA_STATUS_IRQ);
    n = msgdma_take_responses(ctl, &bytes, &status);
    if (n != 1)
        printk(KERN_INFO "resp_fill_level %d\n", (int)n);
    if (n > 0) {
        if (status & MSGDMA_RESP_ERROR_MASK)
            printk(KERN_ERR "resp_status %08X, bytes_transferred %08X\n", status, bytes);
        if (ctl->current_minor)
            rd->last_bytes[ctl->current_minor->index] = bytes;
    }
    /* Both counts follow responses, not interrupts: n of 3 adds 3 to each, though only one byte
       count is kept. They rise before the wake-up so that a woken poll finds them. */
    ctl->fill_level += n;
    ctl->irq_counter += n;
    spin_unlock_irqrestore(&ctl->lock, flags);
    wake_up_interruptible(&ctl->wq);
}
