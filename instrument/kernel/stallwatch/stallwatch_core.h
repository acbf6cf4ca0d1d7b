/* stallwatch: the rotor-lock monitor of the fast-axis motor. Reports the lock status and keeps the speed
 * tolerance (SPEEDTH 0 to 7) of the lock detection. */
#ifndef STALLWATCH_CORE_H
#define STALLWATCH_CORE_H

#include "tav_kenv.h"
#include "tav_probe.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TAV_IOC_GET_SPEEDTH 0x1000u
#define TAV_IOC_SET_SPEEDTH 0x1001u

#define STALLWATCH_CONTROL 0x0
#define STALLWATCH_STATUS 0x4
#define STALLWATCH_ENABLE 0x1u
#define STALLWATCH_SPEEDTH_SHIFT 16
#define STALLWATCH_SPEEDTH_MASK (0x7u << STALLWATCH_SPEEDTH_SHIFT)
#define STALLWATCH_SPEEDTH_MAX 7u
#define STALLWATCH_LOCK_SHIFT 4
#define STALLWATCH_LOCK_MASK 0x3u
#define STALLWATCH_IRQ_ACK 0x40u
#define STALLWATCH_SPEEDTH_DEFAULT 7u
/* The lock registers are memory resource 0; the version registers sit at a fixed address. */
#define STALLWATCH_RES_LOCK 0
#define STALLWATCH_RES_VERSION 1

struct stallwatch
{
    struct tav_regs regs;
    /* Mapped while probed, never read. */
    struct tav_regs version;
    /* The tolerance probe programs (the module parameter). */
    u32 load_speedth;
    /* Guards status reads against the interrupt, and the SPEEDTH with its register. */
    spinlock_t lock;
    u32 speedth;
    u32 last_status;
};

/* The tolerance text of a SPEEDTH value; NULL above 7. */
const char* stallwatch_speedth_text(u32 speedth);
void stallwatch_init(struct stallwatch* sw);
/* Probe's setting of the tolerance: -EINVAL above 7, the register untouched. */
int stallwatch_start(struct stallwatch* sw, u32 speedth);
/* Probe after init: the version and lock registers mapped, the tolerance speedth programmed, the
 * interrupt requested, the device registered. On a failure the steps done are undone, last first; remove
 * undoes them all, last first. */
int stallwatch_probe(struct stallwatch* sw, const struct tav_platform* pf, u32 speedth);
void stallwatch_remove(struct stallwatch* sw, const struct tav_platform* pf);
long stallwatch_ioctl(struct stallwatch* sw, unsigned int cmd, unsigned long arg);
/* 4 on success, else a negative errno; there is no end of file. */
long stallwatch_read(struct stallwatch* sw, char __user* buf, size_t count);
/* True when the interrupt was the monitor's. */
bool stallwatch_irq(struct stallwatch* sw);
void stallwatch_release(struct stallwatch* sw);
/* The sysfs texts, "speedth" and "current_status", formatted into buf. */
int stallwatch_show_speedth(struct stallwatch* sw, char* buf, size_t len);
int stallwatch_show_status(struct stallwatch* sw, char* buf, size_t len);

#ifdef __cplusplus
}
#endif

#endif
