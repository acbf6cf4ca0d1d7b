/* pixgrab: the camera image path. The acquisition block streams one image of a given size through the
 * mSGDMA into a pool buffer; completions are taken by poll, errors stay reported until the next capture. */
#ifndef PIXGRAB_CORE_H
#define PIXGRAB_CORE_H

#include "msgdma_core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TAV_IOC_IMG_CAPTURE 0x800C4302u
#define TAV_IOC_ACQ_STATUS 0x80144303u
#define TAV_IOC_ACQ_ABORT 0x80044304u

/* One image of 2592 x 1944 16-bit samples. */
#define PIXGRAB_IMAGE_BYTES 10077696u
#define PIXGRAB_MAX_BUF 0x1FFF000u
#define PIXGRAB_MAX_WIDTH 4095u
#define PIXGRAB_MAX_HEIGHT 2047u

/* Resource 3, the acquisition block; interrupt 1 is its own, 0 the DMA completion. */
#define PIXGRAB_RES_ACQ 3
#define PIXGRAB_IRQ_DMA 0
#define PIXGRAB_IRQ_ACQ 1
#define PIXGRAB_ACQ_CONTROL 0x0
#define PIXGRAB_ACQ_FIFO_STATUS 0x10
#define PIXGRAB_ACQ_FSM_STATUS 0x20
#define PIXGRAB_ACQ_WORD_COUNT 0x30
#define PIXGRAB_ACQ_START 0x1u
#define PIXGRAB_ACQ_ARM 0x2u
#define PIXGRAB_ACQ_ACK 0x4u
#define PIXGRAB_ACQ_MODE_MASK 0xF0u
#define PIXGRAB_ACQ_MODE 0xE0u
#define PIXGRAB_ACQ_WIDTH_SHIFT 8
#define PIXGRAB_ACQ_HEIGHT_SHIFT 20
#define PIXGRAB_FSM_ERRORS 0x7u
#define PIXGRAB_FSM_STATE_SHIFT 26
#define PIXGRAB_FSM_STATE_MASK 0x7u

struct pixgrab_status
{
    u32 sec;
    u32 nsec;
    u32 bytes;
    u32 error_status;
    u32 state;
};

struct pixgrab_capture
{
    u32 dma;
    u32 width;
    u32 height;
};

struct pixgrab
{
    struct msgdma_ctl ctl;
    struct tav_regs acq;
    size_t buf_size;
    struct pixgrab_status status[MSGDMA_MINORS];
    bool error[MSGDMA_MINORS];
};

/* Bytes of every buffer for nimgbuf images: whole pages, cut below 32 MiB. */
size_t pixgrab_buf_size(unsigned int nimgbuf);
void pixgrab_init(struct pixgrab* px, const struct msgdma_ops* ops, size_t buf_size);
/* Probe's setting of the acquisition block, before its interrupt is requested. */
void pixgrab_setup_acq(struct pixgrab* px);
/* Probe after init (with the buffer size set): the controller's registers and the acquisition block
 * mapped and set up, the controller reset, the DMA and then the acquisition interrupt requested, the
 * devices registered. On a failure the steps done are undone, last first; remove undoes them all, last
 * first. */
int pixgrab_probe(struct pixgrab* px, const struct tav_platform* pf);
void pixgrab_remove(struct pixgrab* px, const struct tav_platform* pf);
struct msgdma_minor* pixgrab_open(struct pixgrab* px, unsigned int minor);
void pixgrab_release(struct pixgrab* px, struct msgdma_minor* minor);
long pixgrab_ioctl(struct pixgrab* px, struct msgdma_minor* minor, unsigned int cmd, unsigned long arg);
/* POLLERR while the minor's error flag is set, else POLLIN | POLLRDNORM for a completion taken, else 0. */
unsigned int pixgrab_poll(struct pixgrab* px, struct msgdma_minor* minor);
void pixgrab_dma_irq(struct pixgrab* px);
void pixgrab_acq_irq(struct pixgrab* px);

#ifdef __cplusplus
}
#endif

#endif
