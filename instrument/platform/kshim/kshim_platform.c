/*
 * Stands in for the platform device during probe and remove. An acquisition checks the resource,
 * asks fails() whether to refuse, then marks it held and notes an event; a release insists on the
 * mark, clears it and notes its own event. kshim_platform_held sums the marks, so 0 after a remove
 * means all was given back. Nothing here locks.
 */
#include "kshim/kshim_platform.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void note(struct kshim_platform* pf, enum kshim_platform_kind kind, unsigned int num)
{
    /* Aborts rather than dropping an event, which would falsify the recorded order. */
    if (pf->nevents == KSHIM_PLATFORM_EVENTS) {
        fprintf(stderr, "kshim: more than %d platform events\n", KSHIM_PLATFORM_EVENTS);
        abort();
    }
    pf->events[pf->nevents].kind = kind;
    pf->events[pf->nevents].num = num;
    pf->nevents++;
}

/* Whether the acquisition now asked for is the one made to fail. */
static bool fails(struct kshim_platform* pf)
{
    /* With fail_after at 2, two acquisitions pass and the third fails. That sets it to -1, so
       later ones succeed again. */
    if (pf->fail_after < 0)
        return false;
    if (pf->fail_after == 0) {
        pf->fail_after = -1;
        return true;
    }
    pf->fail_after--;
    return false;
}

/* A release of what is not held is a fault of the code under test, as a double free in the kernel. */
static void require_held(bool held, const char* what, unsigned int num)
{
    if (!held) {
        fprintf(stderr, "kshim: release of %s %u that is not held\n", what, num);
        abort();
    }
}

void kshim_platform_init(struct kshim_platform* pf)
{
    memset(pf, 0, sizeof(*pf));
    /* The zero left by memset would make the first acquisition fail. */
    pf->fail_after = -1;
}

int kshim_platform_map(struct kshim_platform* pf, unsigned int num, struct kshim_regs** out)
{
    if (num >= KSHIM_PLATFORM_RESOURCES || !pf->windows[num])
        return -ENODEV;
    if (pf->mapped[num])
        return -EBUSY;
    /* Asked last, so a missing or already mapped window does not use up the countdown. */
    if (fails(pf))
        return -ENOMEM;
    pf->mapped[num] = true;
    note(pf, KSHIM_MAP, num);
    *out = pf->windows[num];
    return 0;
}

void kshim_platform_unmap(struct kshim_platform* pf, unsigned int num)
{
    require_held(num < KSHIM_PLATFORM_RESOURCES && pf->mapped[num], "window", num);
    pf->mapped[num] = false;
    note(pf, KSHIM_UNMAP, num);
}

int kshim_platform_request_irq(struct kshim_platform* pf, unsigned int num, kshim_irq_handler handler,
                               void* data)
{
    if (num >= KSHIM_PLATFORM_IRQS)
        return -ENODEV;
    if (pf->handlers[num] || fails(pf))
        return -EBUSY;
    pf->handlers[num] = handler;
    pf->irq_data[num] = data;
    note(pf, KSHIM_REQUEST_IRQ, num);
    /* Comes after the handler, its data and the event are in place, because the hook may call
       kshim_platform_raise at once. */
    if (pf->on_request)
        pf->on_request(pf, num, pf->on_request_ctx);
    return 0;
}

void kshim_platform_free_irq(struct kshim_platform* pf, unsigned int num)
{
    /* The range check must come first, as it keeps handlers[num] inside the array. */
    require_held(num < KSHIM_PLATFORM_IRQS && pf->handlers[num], "interrupt line", num);
    pf->handlers[num] = NULL;
    pf->irq_data[num] = NULL;
    note(pf, KSHIM_FREE_IRQ, num);
}

int kshim_platform_add_device(struct kshim_platform* pf)
{
    if (pf->device || fails(pf))
        return -EBUSY;
    pf->device = true;
    note(pf, KSHIM_ADD_DEVICE, 0);
    return 0;
}

void kshim_platform_del_device(struct kshim_platform* pf)
{
    require_held(pf->device, "device", 0);
    pf->device = false;
    note(pf, KSHIM_DEL_DEVICE, 0);
}

int kshim_platform_raise(struct kshim_platform* pf, unsigned int num)
{
    bool ours;

    if (num >= KSHIM_PLATFORM_IRQS || !pf->handlers[num])
        return -1;
    pf->raised++;
    ours = pf->handlers[num](pf->irq_data[num]);
    if (ours)
        pf->handled++;
    return ours ? 1 : 0;
}

/* Ranges from 0 to 7: four windows, two lines and the device. */
unsigned int kshim_platform_held(const struct kshim_platform* pf)
{
    unsigned int held = pf->device ? 1u : 0u;
    unsigned int i;

    for (i = 0; i < KSHIM_PLATFORM_RESOURCES; i++)
        held += pf->mapped[i] ? 1u : 0u;
    for (i = 0; i < KSHIM_PLATFORM_IRQS; i++)
        held += pf->handlers[i] ? 1u : 0u;
    return held;
}
