/*
 * Programs the speed tolerance of a lock monitor and reports its two-bit lock status. Probe maps
 * both register windows and programs the load value before the interrupt and the device come up.
 * Later the ioctl changes the tolerance, while read and the status text take the lock bits from
 * the register, not from the copy the interrupt keeps. The spinlock holds the stored tolerance and
 * the control register together, and user copies stay outside it.
 */
#include "stallwatch_core.h"

/* Indexed by SPEEDTH: 3 gives 1.56. The values roughly double but skip from 3.13 to 12.5, so they
   can't be computed by a plain shift. */
static const char* const stallwatch_texts[STALLWATCH_SPEEDTH_MAX + 1] = {
    "0.20", "0.39", "0.78", "1.56", "3.13", "12.5", "25", "50",
};

const char* stallwatch_speedth_text(u32 speedth)
{
    if (speedth > STALLWATCH_SPEEDTH_MAX)
        return NULL;
    return stallwatch_texts[speedth];
}

/* Caller holds the lock; speedth is valid. */
static void stallwatch_program(struct stallwatch* sw, u32 speedth)
{
    /* The other control bits survive. If 0x70001 is read and speedth is 5, the mask leaves 0x00001
       and 0x50001 is written. */
    u32 control = tav_rd(&sw->regs, STALLWATCH_CONTROL) & ~STALLWATCH_SPEEDTH_MASK;

    sw->speedth = speedth;
    tav_wr(&sw->regs, STALLWATCH_CONTROL,
           control | (speedth << STALLWATCH_SPEEDTH_SHIFT) | STALLWATCH_ENABLE);
}

void stallwatch_init(struct stallwatch* sw)
{
    spin_lock_init(&sw->lock);
    sw->speedth = STALLWATCH_SPEEDTH_DEFAULT;
    sw->load_speedth = STALLWATCH_SPEEDTH_DEFAULT;
    sw->last_status = 0;
}

int stallwatch_start(struct stallwatch* sw, u32 speedth)
{
    unsigned long flags;

    if (speedth > STALLWATCH_SPEEDTH_MAX)
        return -EINVAL;
    spin_lock_irqsave(&sw->lock, flags);
    stallwatch_program(sw, speedth);
    spin_unlock_irqrestore(&sw->lock, flags);
    printk(KERN_INFO "stallwatch: initialised speed tolerance %s\n", stallwatch_speedth_text(speedth));
    return 0;
}

static struct tav_regs* stallwatch_window(struct stallwatch* sw, unsigned int num)
{
    return num == STALLWATCH_RES_VERSION ? &sw->version : &sw->regs;
}

static int stallwatch_step_map(void* drv, const struct tav_platform* pf, unsigned int num)
{
    return pf->map(pf->ctx, num, stallwatch_window(drv, num));
}

static void stallwatch_step_unmap(void* drv, const struct tav_platform* pf, unsigned int num)
{
    pf->unmap(pf->ctx, num, stallwatch_window(drv, num));
}

static int stallwatch_step_start(void* drv, const struct tav_platform* pf, unsigned int arg)
{
    struct stallwatch* sw = drv;

    (void)pf;
    (void)arg;
    return stallwatch_start(sw, sw->load_speedth);
}

/* The start step has no undo, so remove leaves the control register as programmed. The interrupt
   comes after the mappings because its handler reads the status register. */
static const struct tav_probe_step stallwatch_steps[] = {
    {stallwatch_step_map, stallwatch_step_unmap, STALLWATCH_RES_VERSION},
    {stallwatch_step_map, stallwatch_step_unmap, STALLWATCH_RES_LOCK},
    {stallwatch_step_start, NULL, 0},
    {tav_step_request_irq, tav_step_free_irq, 0},
    {tav_step_add_device, tav_step_del_device, 0},
};

int stallwatch_probe(struct stallwatch* sw, const struct tav_platform* pf, u32 speedth)
{
    /* Stored first, because the start step takes its tolerance from here. A value above 7 fails
       that step with -EINVAL, and both windows are unmapped again. */
    sw->load_speedth = speedth;
    return tav_probe(stallwatch_steps, ARRAY_SIZE(stallwatch_steps), sw, pf);
}

void stallwatch_remove(struct stallwatch* sw, const struct tav_platform* pf)
{
    tav_remove(stallwatch_steps, ARRAY_SIZE(stallwatch_steps), sw, pf);
}

long stallwatch_ioctl(struct stallwatch* sw, unsigned int cmd, unsigned long arg)
{
    u32 __user* uval = (u32 __user*)arg;
    unsigned long flags;
    u32 value;

    switch (cmd) {
    case TAV_IOC_GET_SPEEDTH:
        spin_lock_irqsave(&sw->lock, flags);
        value = sw->speedth;
        spin_unlock_irqrestore(&sw->lock, flags);
        /* May fault and sleep, so it must not run under the spinlock. */
        if (copy_to_user(uval, &value, sizeof(value)))
            return -EFAULT;
        return 0;
    case TAV_IOC_SET_SPEEDTH:
        if (copy_from_user(&value, uval, sizeof(value)))
            return -EFAULT;
        /* stallwatch_program shifts the value without masking it: 8 would set bit 19, outside the
           field of bits 16 to 18. */
        if (value > STALLWATCH_SPEEDTH_MAX)
            return -EINVAL;
        spin_lock_irqsave(&sw->lock, flags);
        stallwatch_program(sw, value);
        spin_unlock_irqrestore(&sw->lock, flags);
        return 0;
    default:
        return -EINVAL;
    }
}

/* The status sits in bits 4 and 5: a register value of 0x60 gives 6 after the shift and 2 after
   the mask. Nothing is written, so acknowledging stays with the interrupt handler. */
static u32 stallwatch_lock_status(struct stallwatch* sw)
{
    unsigned long flags;
    u32 status;

    spin_lock_irqsave(&sw->lock, flags);
    status = tav_rd(&sw->regs, STALLWATCH_STATUS);
    spin_unlock_irqrestore(&sw->lock, flags);
    return (status >> STALLWATCH_LOCK_SHIFT) & STALLWATCH_LOCK_MASK;
}

long stallwatch_read(struct stallwatch* sw, char __user* buf, size_t count)
{
    u32 value;

    if (count < sizeof(value) || !tav_access_ok(buf, sizeof(value))) {
        printk(KERN_ERR "%s: invalid address %p or size %d/%d\n", __func__, buf, (int)count,
               (int)sizeof(value));
        /* A short count wins over a bad address: 3 bytes at an invalid pointer give -EINVAL. */
        return count < sizeof(value) ? -EINVAL : -EFAULT;
    }
    value = stallwatch_lock_status(sw);
    if (copy_to_user(buf, &value, sizeof(value))) {
        printk(KERN_ERR "%s: invalid address %p or size %d/%d\n", __func__, buf, (int)count,
               (int)sizeof(value));
        return -EFAULT;
    }
    return sizeof(value);
}

bool stallwatch_irq(struct stallwatch* sw)
{
    unsigned long flags;
    bool ours;
    u32 status;

    spin_lock_irqsave(&sw->lock, flags);
    status = tav_rd(&sw->regs, STALLWATCH_STATUS);
    sw->last_status = status;
    /* Either lock bit marks the interrupt as the monitor's. With both clear, as in 0x40, the
       register is not written and the result is false. */
    ours = (status & (STALLWATCH_LOCK_MASK << STALLWATCH_LOCK_SHIFT)) != 0;
    if (ours)
        tav_wr(&sw->regs, STALLWATCH_STATUS, STALLWATCH_IRQ_ACK);
    spin_unlock_irqrestore(&sw->lock, flags);
    if (ours)
        printk_ratelimited(KERN_INFO "%s: SR 0x%x\n", __func__, status);
    else
        printk_ratelimited(KERN_INFO "%s: not our irq: 0x%x\n", __func__, status);
    return ours;
}

void stallwatch_release(struct stallwatch* sw)
{
    unsigned long flags;

    spin_lock_irqsave(&sw->lock, flags);
    spin_unlock_irqrestore(&sw->lock, flags);
}

int stallwatch_show_speedth(struct stallwatch* sw, char* buf, size_t len)
{
    unsigned long flags;
    u32 speedth;

    spin_lock_irqsave(&sw->lock, flags);
    speedth = sw->speedth;
    spin_unlock_irqrestore(&sw->lock, flags);
    /* The text is never NULL here: init stores 7, and both callers of stallwatch_program check the
       range first. */
    return snprintf(buf, len, "%s\n", stallwatch_speedth_text(speedth));
}

int stallwatch_show_status(struct stallwatch* sw, char* buf, size_t len)
{
    return snprintf(buf, len, "%u\n", stallwatch_lock_status(sw));
}
