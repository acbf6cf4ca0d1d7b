/*
 * Runs a table of start-up steps and unwinds it, so failed probes and removals share one undo
 * loop. The step functions at the end adapt the platform's interrupt and device calls to the
 * table's signature.
 */
#include "tav_probe.h"

static void tav_undo_from(const struct tav_probe_step* steps, unsigned int done, void* drv,
                          const struct tav_platform* pf)
{
    while (done > 0) {
        done--;
        if (steps[done].undo)
            steps[done].undo(drv, pf, steps[done].arg);
    }
}

int tav_probe(const struct tav_probe_step* steps, unsigned int n, void* drv, const struct tav_platform* pf)
{
    unsigned int i;
    int rc;

    for (i = 0; i < n; i++) {
        rc = steps[i].run(drv, pf, steps[i].arg);
        if (rc) {
            /* Passing i leaves out the failing step itself: if step 2 fails, steps 1 and 0 are
               undone. A step's run function must therefore clean up after its own failure. */
            tav_undo_from(steps, i, drv, pf);
            return rc;
        }
    }
    return 0;
}

void tav_remove(const struct tav_probe_step* steps, unsigned int n, void* drv, const struct tav_platform* pf)
{
    tav_undo_from(steps, n, drv, pf);
}

int tav_step_request_irq(void* drv, const struct tav_platform* pf, unsigned int arg)
{
    (void)drv;
    return pf->request_irq(pf->ctx, arg);
}

void tav_step_free_irq(void* drv, const struct tav_platform* pf, unsigned int arg)
{
    (void)drv;
    pf->free_irq(pf->ctx, arg);
}

int tav_step_add_device(void* drv, const struct tav_platform* pf, unsigned int arg)
{
    (void)drv;
    (void)arg;
    return pf->add_device(pf->ctx);
}

void tav_step_del_device(void* drv, const struct tav_platform* pf, unsigned int arg)
{
    (void)drv;
    (void)arg;
    pf->del_device(pf->ctx);
}
