/*
 * Drives single-image captures from the acquisition block through the DMA controller into a buffer
 * owned by a minor. A capture programs both blocks and records the minor as current; the DMA
 * interrupt then stores that minor's result, raises the shared fill level and wakes waiters, and
 * poll takes one completion per call. The acquisition interrupt records errors instead, which poll
 * reports until the next capture clears them. Captures, aborts, polls and both interrupt paths
 * share registers and state under ctl.lock, while probe sets up the acquisition block before
 * either interrupt is requested.
 */
#include "pixgrab_core.h"

/* Rounds up to 4096-byte pages: one image of 10077696 bytes becomes 10080256 (0x99D000). Three
   images still fit, while four exceed the limit and are cut to 0x1FFF000. Zero images give size 0. */
size_t pixgrab_buf_size(unsigned int nimgbuf)
{
    /* Computed in 64 bits because nimgbuf is a free parameter: from 427 images on, the product
       would wrap in 32 bits and slip under the limit below. */
    u64 size = ((u64)nimgbuf * PIXGRAB_IMAGE_BYTES + 4095u) & ~(u64)4095u;

    if (size >= 0x2000000u) {
        size = PIXGRAB_MAX_BUF;
        printk(KERN_WARNING "%s: truncating DMA len to 0x%x\n", __func__, (u32)size);
    }
    return (size_t)size;
}

void pixgrab_init(struct pixgrab* px, const struct msgdma_ops* ops, size_t buf_size)
{
    unsigned int i;

    msgdma_init(&px->ctl, ops);
    px->buf_size = buf_size;
    for (i = 0; i < MSGDMA_MINORS; i++) {
        px->status[i] = (struct pixgrab_status){0, 0, 0, 0, 0};
        px->error[i] = false;
    }
}

/* Replaces the mode field and keeps the other control bits: 0x13 becomes 0xE3. */
void pixgrab_setup_acq(struct pixgrab* px)
{
    u32 control = tav_rd(&px->acq, PIXGRAB_ACQ_CONTROL);

    tav_wr(&px->acq, PIXGRAB_ACQ_CONTROL, (control & ~PIXGRAB_ACQ_MODE_MASK) | PIXGRAB_ACQ_MODE);
}

/* The set-up touches registers, so it must wait until the mapping exists. */
static int pixgrab_step_map_acq(void* drv, const struct tav_platform* pf, unsigned int num)
{
    struct pixgrab* px = drv;
    int rc = pf->map(pf->ctx, num, &px->acq);

    if (!rc)
        pixgrab_setup_acq(px);
    return rc;
}

static void pixgrab_step_unmap_acq(void* drv, const struct tav_platform* pf, unsigned int num)
{
    pf->unmap(pf->ctx, num, &((struct pixgrab*)drv)->acq);
}

/* The shared controller steps take the core for its controller. */
_Static_assert(offsetof(struct pixgrab, ctl) == 0, "the controller is the core's first member");

/* Removal walks this table backwards, so the controller is shut down after both interrupts are
   freed but while its registers are still mapped. Moving the start step across either group would
   break one of these. */
static const struct tav_probe_step pixgrab_steps[] = {
    {msgdma_step_map, msgdma_step_unmap, MSGDMA_RES_CSR},
    {msgdma_step_map, msgdma_step_unmap, MSGDMA_RES_DESC},
    {msgdma_step_map, msgdma_step_unmap, MSGDMA_RES_RESP},
    {pixgrab_step_map_acq, pixgrab_step_unmap_acq, PIXGRAB_RES_ACQ},
    {msgdma_step_start, msgdma_step_shutdown, 0},
    {tav_step_request_irq, tav_step_free_irq, PIXGRAB_IRQ_DMA},
    {tav_step_request_irq, tav_step_free_irq, PIXGRAB_IRQ_ACQ},
    {tav_step_add_device, tav_step_del_device, 0},
};

int pixgrab_probe(struct pixgrab* px, const struct tav_platform* pf)
{
    return tav_probe(pixgrab_steps, ARRAY_SIZE(pixgrab_steps), px, pf);
}

void pixgrab_remove(struct pixgrab* px, const struct tav_platform* pf)
{
    tav_remove(pixgrab_steps, ARRAY_SIZE(pixgrab_steps), px, pf);
}

struct msgdma_minor* pixgrab_open(struct pixgrab* px, unsigned int minor)
{
    return msgdma_open(&px->ctl, minor & 15u);
}

/* Interrupt and controller are switched off in one locked section, so no capture can start between
   the two. The lock is dropped before msgdma_release is called. */
void pixgrab_release(struct pixgrab* px, struct msgdma_minor* minor)
{
    unsigned long flags;

    spin_lock_irqsave(&px->ctl.lock, flags);
    msgdma_irq_enable(&px->ctl, false);
    msgdma_stop(&px->ctl);
    spin_unlock_irqrestore(&px->ctl.lock, flags);
    /* Stopped above: no file of this minor is left to start it again. */
    msgdma_release(&px->ctl, minor, NULL);
}

/* Clears before it sets, so a whole field is replaced by passing its mask as clear and its new
   value as set. Being a read-modify-write of a register the interrupt handlers also change, it
   needs ctl.lock held. */
static u32 pixgrab_set_bits(struct pixgrab* px, u32 set, u32 clear)
{
    u32 control = (tav_rd(&px->acq, PIXGRAB_ACQ_CONTROL) & ~clear) | set;

    tav_wr(&px->acq, PIXGRAB_ACQ_CONTROL, control);
    return control;
}

/* Checks the request, resets the minor's status, then programs descriptor, image size and start
   pulse. The lock is held from the buffer lookup to the start, so neither the buffer nor the
   register sequence can be disturbed by other paths taking it. */
static long pixgrab_capture(struct pixgrab* px, struct msgdma_minor* minor, unsigned long arg)
{
    struct msgdma_ctl* ctl = &px->ctl;
    const u32 size_fields = (0xFFFu << PIXGRAB_ACQ_WIDTH_SHIFT) | (0x7FFu << PIXGRAB_ACQ_HEIGHT_SHIFT);
    struct pixgrab_capture req;
    struct msgdma_buf* buf;
    unsigned long flags;
    u64 length;

    /* Done before the lock is taken, since a user copy may fault and sleep. */
    if (copy_from_user(&req, (void __user*)arg, sizeof(req)))
        return -EFAULT;
    spin_lock_irqsave(&ctl->lock, flags);
    buf = msgdma_find_locked(minor, req.dma);
    if (!buf) {
        spin_unlock_irqrestore(&ctl->lock, flags);
        printk(KERN_ERR "invalid dma address 0x%x\n", req.dma);
        return -EINVAL;
    }
    /* Wider values would spill into the neighbouring control bits. */
    length = 2ull * req.width * req.height;
    /* Once width and height pass, length is at most 2 * 4095 * 2047 = 16764930, so the later cast
       to u32 loses nothing. It must also fit the buffer, as the DMA writes that many bytes. */
    if (req.width > PIXGRAB_MAX_WIDTH || req.height > PIXGRAB_MAX_HEIGHT || length > buf->size) {
        spin_unlock_irqrestore(&ctl->lock, flags);
        return -EINVAL;
    }
    pixgrab_set_bits(px, 0, PIXGRAB_ACQ_ARM);
    /* Ends the POLLERR left by an earlier failure. The timestamp is not reset and keeps the
       previous completion's time until the next one. */
    px->error[minor->index] = false;
    px->status[minor->index].error_status = 0;
    px->status[minor->index].state = 0;
    px->status[minor->index].bytes = 0;
    /* Both interrupt handlers use this to find whose status to update. */
    ctl->current_minor = minor;

    tav_wr(&ctl->desc, MSGDMA_DESC_READ, 0);
    tav_wr(&ctl->desc, MSGDMA_DESC_WRITE, lower_32_bits(buf->dma));
    tav_wr(&ctl->desc, MSGDMA_DESC_LENGTH, (u32)length);

    /* For 640 x 480 the fields are 0x28000 and 0x1E000000; the low eight bits, mode included, stay
       as they were. */
    pixgrab_set_bits(px, (req.width << PIXGRAB_ACQ_WIDTH_SHIFT) | (req.height << PIXGRAB_ACQ_HEIGHT_SHIFT),
                     size_fields);
    /* At two bytes per sample one count covers 8 bytes: 640 x 480 gives 76800 for 614400 bytes. */
    tav_wr(&px->acq, PIXGRAB_ACQ_WORD_COUNT, req.width * req.height / 4);

    /* The go bit hands over the descriptor, so address and length must already be written. It also
       precedes the start pulse, so the DMA has a destination when data begins to flow. */
    tav_wr(&ctl->desc, MSGDMA_DESC_CONTROL, MSGDMA_DESC_GO);
    pixgrab_set_bits(px, PIXGRAB_ACQ_START, 0);
    pixgrab_set_bits(px, 0, PIXGRAB_ACQ_START);
    spin_unlock_irqrestore(&ctl->lock, flags);
    return 0;
}

/* Drops completions not yet taken and marks the calling minor as failed. The wake-up comes after
   the flag is set, so a sleeping poller looks again and finds POLLERR. */
static long pixgrab_abort(struct pixgrab* px, struct msgdma_minor* minor)
{
    unsigned long flags;

    spin_lock_irqsave(&px->ctl.lock, flags);
    px->error[minor->index] = true;
    pixgrab_set_bits(px, 0, PIXGRAB_ACQ_START);
    px->ctl.fill_level = 0;
    msgdma_reset(&px->ctl);
    spin_unlock_irqrestore(&px->ctl.lock, flags);
    wake_up_interruptible(&px->ctl.wq);
    return 0;
}

long pixgrab_ioctl(struct pixgrab* px, struct msgdma_minor* minor, unsigned int cmd, unsigned long arg)
{
    struct pixgrab_status status;
    unsigned long flags;

    switch (cmd) {
    case TAV_IOC_FB_ALLOC:
        return msgdma_fb_alloc(&px->ctl, minor, arg, px->buf_size);
    case TAV_IOC_FB_PHYS:
        return msgdma_fb_phys(&px->ctl, minor, arg);
    case TAV_IOC_IMG_CAPTURE:
        return pixgrab_capture(px, minor, arg);
    case TAV_IOC_ACQ_STATUS:
        spin_lock_irqsave(&px->ctl.lock, flags);
        /* Copied under the lock so the fields belong together; the copy to user space may sleep
           and has to follow the unlock. */
        status = px->status[minor->index];
        spin_unlock_irqrestore(&px->ctl.lock, flags);
        if (copy_to_user((void __user*)arg, &status, sizeof(status)))
            return -EFAULT;
        return 0;
    case TAV_IOC_ACQ_ABORT:
        return pixgrab_abort(px, minor);
    default:
        return -EINVAL;
    }
}

/* Polling consumes: with a fill level of 1, the first call reports readable and the second returns
   0. The level belongs to the controller, not to a minor. It is lowered before the error flag is
   tested, so a completion is used up even when POLLERR is returned. */
unsigned int pixgrab_poll(struct pixgrab* px, struct msgdma_minor* minor)
{
    unsigned int mask = 0;
    bool taken = false;
    unsigned long flags;

    spin_lock_irqsave(&px->ctl.lock, flags);
    if (px->ctl.fill_level > 0) {
        px->ctl.fill_level--;
        taken = true;
    }
    if (px->error[minor->index])
        mask = POLLERR;
    else if (taken)
        mask = POLLIN | POLLRDNORM;
    spin_unlock_irqrestore(&px->ctl.lock, flags);
    return mask;
}

void pixgrab_dma_irq(struct pixgrab* px)
{
    struct msgdma_ctl* ctl = &px->ctl;
    struct msgdma_minor* minor;
    u32 bytes = 0;
    u32 resp_status = 0;
    u32 error_status = 0;
    unsigned long flags;
    u32 fsm;
    u32 n;

    spin_lock_irqsave(&ctl->lock, flags);
    /* Acknowledged before the responses are drained, so one that arrives during the drain raises
       the interrupt again instead of going unnoticed. */
    tav_wr(&ctl->csr, MSGDMA_CSR_STATUS, MSGDMA_STATUS_IRQ);
    fsm = tav_rd(&px->acq, PIXGRAB_ACQ_FSM_STATUS);
    pixgrab_set_bits(px, 0, PIXGRAB_ACQ_START);
    n = msgdma_take_responses(ctl, &bytes, &resp_status);
    if ((resp_status & MSGDMA_RESP_ERROR_MASK) || bytes == 0 || n == 0)
        printk(KERN_ERR "resp_status %08X, bytes_transferred %08X\n", resp_status, bytes);
    minor = ctl->current_minor;
    if (minor) {
        struct pixgrab_status* st = &px->status[minor->index];

        st->bytes = bytes;
        tav_monotonic(&st->sec, &st->nsec);
        /* Written only when an error bit is set, so an error stored earlier by pixgrab_acq_irq
           survives a clean completion. A word of 0x0C000002 has an error bit and is kept whole;
           its state field is 3. */
        if (fsm & PIXGRAB_FSM_ERRORS)
            st->error_status = fsm;
        st->state = (fsm >> PIXGRAB_FSM_STATE_SHIFT) & PIXGRAB_FSM_STATE_MASK;
        error_status = st->error_status;
    }
    /* Every response taken allows one successful poll, so several completions behind one interrupt
       are not merged. */
    ctl->fill_level += n;
    ctl->irq_counter += n;
    spin_unlock_irqrestore(&ctl->lock, flags);
    wake_up_interruptible(&ctl->wq);
    if (error_status)
        printk(KERN_ERR "%s: bytes_transferred 0x%x, error fsm_status 0x%x, current fsm_status 0x%x\n",
               __func__, bytes, error_status, fsm);
}

/* Saves the status word for the current minor and sets its error flag, which stays until that
   minor's next capture. Both status registers are read before the acknowledge bit is written, so
   the log shows the condition that raised the interrupt. */
void pixgrab_acq_irq(struct pixgrab* px)
{
    struct msgdma_ctl* ctl = &px->ctl;
    unsigned long flags;
    u32 fifo;
    u32 fsm;

    spin_lock_irqsave(&ctl->lock, flags);
    fifo = tav_rd(&px->acq, PIXGRAB_ACQ_FIFO_STATUS);
    fsm = tav_rd(&px->acq, PIXGRAB_ACQ_FSM_STATUS);
    if (ctl->current_minor) {
        px->status[ctl->current_minor->index].error_status = fsm;
        px->error[ctl->current_minor->index] = true;
    }
    pixgrab_set_bits(px, PIXGRAB_ACQ_ACK, 0);
    spin_unlock_irqrestore(&ctl->lock, flags);
    printk(KERN_ERR "%s: fifo_status 0x%x, fsm_status 0x%x\n", __func__, fifo, fsm);
}
