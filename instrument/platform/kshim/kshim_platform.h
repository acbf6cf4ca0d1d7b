/* The platform device a module's probe takes its resources from: register windows behind its memory
 * resources, interrupt lines with their handlers, and the device that user space opens. Every acquisition
 * can be made to fail, every acquisition and release is recorded in order, and what is held is counted, so
 * a test can show that a failed probe and a remove give everything back, last first. */
#ifndef KSHIM_KSHIM_PLATFORM_H
#define KSHIM_KSHIM_PLATFORM_H

#include <stdbool.h>
#include <stddef.h>

#include "kshim/kshim_regs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KSHIM_PLATFORM_RESOURCES 4
#define KSHIM_PLATFORM_IRQS 2
#define KSHIM_PLATFORM_EVENTS 64

/* An interrupt handler as the module's glue installs it: true when the interrupt was its own. */
typedef bool (*kshim_irq_handler)(void* data);

enum kshim_platform_kind {
    KSHIM_MAP,
    KSHIM_UNMAP,
    KSHIM_REQUEST_IRQ,
    KSHIM_FREE_IRQ,
    KSHIM_ADD_DEVICE,
    KSHIM_DEL_DEVICE,
};

struct kshim_platform_event
{
    enum kshim_platform_kind kind;
    unsigned int num;
};

struct kshim_platform
{
    /* The window behind each memory resource; NULL: the device has no such resource. */
    struct kshim_regs* windows[KSHIM_PLATFORM_RESOURCES];
    bool mapped[KSHIM_PLATFORM_RESOURCES];
    kshim_irq_handler handlers[KSHIM_PLATFORM_IRQS];
    void* irq_data[KSHIM_PLATFORM_IRQS];
    bool device;
    /* Successful acquisitions before the one that fails; negative: none fails. */
    int fail_after;
    /* Called the moment a line's handler is installed, before the request returns: where the hardware
     * may raise it at once (kshim_platform_raise). */
    void (*on_request)(struct kshim_platform* pf, unsigned int num, void* ctx);
    void* on_request_ctx;
    /* Interrupts raised while a handler was installed, and how many of them it called its own. */
    unsigned int raised;
    unsigned int handled;
    struct kshim_platform_event events[KSHIM_PLATFORM_EVENTS];
    size_t nevents;
};

void kshim_platform_init(struct kshim_platform* pf);
/* 0, -ENODEV for a resource the device has not, -EBUSY when already mapped, -ENOMEM when made to fail. */
int kshim_platform_map(struct kshim_platform* pf, unsigned int num, struct kshim_regs** out);
void kshim_platform_unmap(struct kshim_platform* pf, unsigned int num);
/* 0, -ENODEV for a line the device has not, -EBUSY when taken or made to fail. */
int kshim_platform_request_irq(struct kshim_platform* pf, unsigned int num, kshim_irq_handler handler,
                               void* data);
void kshim_platform_free_irq(struct kshim_platform* pf, unsigned int num);
/* 0, -EBUSY when already added or made to fail. */
int kshim_platform_add_device(struct kshim_platform* pf);
void kshim_platform_del_device(struct kshim_platform* pf);
/* The hardware raises line num: -1 when no handler is installed, else whether the handler took it. */
int kshim_platform_raise(struct kshim_platform* pf, unsigned int num);
/* Windows mapped, lines requested and devices added. */
unsigned int kshim_platform_held(const struct kshim_platform* pf);

#ifdef __cplusplus
}
#endif

#endif
