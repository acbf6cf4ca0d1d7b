/* A module's probe as a list of steps, each with its undo. The probe runs them in order and, when one
 * fails, undoes those done, last first; remove undoes them all, last first. Every module orders them as
 * drivers do: map and initialise the hardware, request its interrupts, register the device last, so that
 * an interrupt finds its registers mapped and no one opens a device whose probe may still fail. */
#ifndef TAV_PROBE_H
#define TAV_PROBE_H

#include "tav_kenv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a probe takes from its platform device: the kernel's calls in the glue, the harness in the tests.
 * Acquisitions answer 0 or a negative errno; a release is called only for what was acquired. */
struct tav_platform
{
    /* Memory resource num (as the module numbers them) mapped into regs; unmap leaves regs unmapped. */
    int (*map)(void* ctx, unsigned int num, struct tav_regs* regs);
    void (*unmap)(void* ctx, unsigned int num, struct tav_regs* regs);
    /* The module's interrupt num with its handler. */
    int (*request_irq)(void* ctx, unsigned int num);
    void (*free_irq)(void* ctx, unsigned int num);
    /* The device user space opens. */
    int (*add_device)(void* ctx);
    void (*del_device)(void* ctx);
    void* ctx;
};

struct tav_probe_step
{
    /* drv is the module's core; arg is the step's own (a resource or interrupt number). */
    int (*run)(void* drv, const struct tav_platform* pf, unsigned int arg);
    /* NULL when the step leaves nothing to undo. */
    void (*undo)(void* drv, const struct tav_platform* pf, unsigned int arg);
    unsigned int arg;
};

/* 0 when every step ran; else the failing step's errno, with the steps before it undone. */
int tav_probe(const struct tav_probe_step* steps, unsigned int n, void* drv, const struct tav_platform* pf);
void tav_remove(const struct tav_probe_step* steps, unsigned int n, void* drv, const struct tav_platform* pf);

/* Steps every module has: interrupt arg requested and freed, the device added and deleted. */
int tav_step_request_irq(void* drv, const struct tav_platform* pf, unsigned int arg);
void tav_step_free_irq(void* drv, const struct tav_platform* pf, unsigned int arg);
int tav_step_add_device(void* drv, const struct tav_platform* pf, unsigned int arg);
void tav_step_del_device(void* drv, const struct tav_platform* pf, unsigned int arg);

#ifdef __cplusplus
}
#endif

#endif
