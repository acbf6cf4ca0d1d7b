/* What a module's core uses of its environment: the kernel's own calls in a kernel build, the user-space
 * shim in the tests. Register blocks are reached only through tav_rd and tav_wr. */
#ifndef TAV_KENV_H
#define TAV_KENV_H

#ifdef __KERNEL__

#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/poll.h>
#include <linux/printk.h>
#include <linux/spinlock.h>
#include <linux/types.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

#include "tav_kcompat.h"

struct tav_regs
{
    void __iomem* base;
};

static inline u32 tav_rd(const struct tav_regs* regs, unsigned int off)
{
    return ioread32((u8 __iomem*)regs->base + off);
}

static inline void tav_wr(const struct tav_regs* regs, unsigned int off, u32 value)
{
    iowrite32(value, (u8 __iomem*)regs->base + off);
}

#else

#include <stdio.h>

#include "kshim/kshim.h"

struct tav_regs
{
    struct kshim_regs* hw;
};

static inline u32 tav_rd(const struct tav_regs* regs, unsigned int off)
{
    return kshim_regs_read(regs->hw, off);
}

static inline void tav_wr(const struct tav_regs* regs, unsigned int off, u32 value)
{
    kshim_regs_write(regs->hw, off, value);
}

#define tav_access_ok(addr, size) access_ok((addr), (size))
#define tav_monotonic kshim_clock_get

#endif

#endif
