/* rangedma: the capture DMA of the distance-measurement raw data. One transfer per request into one of the
 * caller's buffers, each completion counted and taken by one poll. */
#ifndef RANGEDMA_CORE_H
#define RANGEDMA_CORE_H

#include "msgdma_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TAV_IOC_CAPTURE 0x80044302u
#define TAV_IOC_XFER_COUNT 0x80044303u

struct rangedma
{
    struct msgdma_ctl ctl;
    /* Bytes of the last completed transfer, per minor. */
    u32 last_bytes[MSGDMA_MINORS];
};

void rangedma_init(struct rangedma* rd, const struct msgdma_ops* ops);
/* Probe's check of the mapped control registers: -ENODEV without a loaded FPGA. */
int rangedma_check_present(struct rangedma* rd);
/* Probe after init: the control registers mapped and the FPGA checked, the descriptor and response
 * registers mapped, the controller reset, the interrupt requested, the devices registered. On a failure
 * the steps done are undone, last first; remove undoes them all, last first. */
int rangedma_probe(struct rangedma* rd, const struct tav_platform* pf);
void rangedma_remove(struct rangedma* rd, const struct tav_platform* pf);
struct msgdma_minor* rangedma_open(struct rangedma* rd, unsigned int index);
void rangedma_release(struct rangedma* rd, struct msgdma_minor* minor);
long rangedma_ioctl(struct rangedma* rd, struct msgdma_minor* minor, unsigned int cmd, unsigned long arg);
/* One completion taken: POLLIN | POLLRDNORM; none: 0. */
unsigned int rangedma_poll(struct rangedma* rd, struct msgdma_minor* minor);
/* The DMA interrupt; always ours. */
void rangedma_irq(struct rangedma* rd);

#ifdef __cplusplus
}
#endif

#endif
