/* The kernel environment the modules' cores see in user space. */
#ifndef KSHIM_KSHIM_H
#define KSHIM_KSHIM_H

#include <errno.h>
#include <poll.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
/* 64 bits as on kernels with wide DMA addresses, so address words must go through lower_32_bits(). */
typedef uint64_t dma_addr_t;

#define __user
#define __iomem
#define __force

#define PAGE_SHIFT 12
#define PAGE_SIZE (1UL << PAGE_SHIFT)
#define PAGE_ALIGN(x) (((x) + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1))

#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

#define lower_32_bits(n) ((u32)((n)&0xffffffffu))
#define upper_32_bits(n) ((u32)(((u64)(n)) >> 32))

#include "kshim/kshim_dma.h"
#include "kshim/kshim_log.h"
#include "kshim/kshim_regs.h"
#include "kshim/kshim_sync.h"
#include "kshim/kshim_time.h"
#include "kshim/kshim_user.h"

#endif
