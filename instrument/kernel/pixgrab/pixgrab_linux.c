// SPDX-License-Identifier: GPL-2.0
/* pixgrab: platform driver and file operations around pixgrab_core. */
#include <linux/dma-mapping.h>
#include <linux/dmapool.h>
#include <linux/interrupt.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/pm_runtime.h>
#include <linux/slab.h>

#include "msgdma_linux.h"
#include "pixgrab_core.h"
#include "tav_kcompat.h"

// Binds the capture core to a platform device, its character devices and a DMA pool. Probe
// allocates one pixgrab_drv, fills the callback tables the core uses for buffers and hardware,
// creates the pool and lets the core run its steps. File operations find that structure again
// through the embedded cdev and pass the minor kept in private_data, while interrupt handlers
// receive it as their data pointer. The pool has to outlive the devices, so it is created before
// them and destroyed after them.
#define PIXGRAB_NAME "pixgrab"

static char* of_id;
module_param(of_id, charp, 0444);
MODULE_PARM_DESC(of_id, "Openfirmware id of the device to be handled by pixgrab");

// Images per buffer, not a number of buffers. Probe reads it once to fix the pool's block size,
// and mode 0444 keeps it from being changed through sysfs afterwards.
static unsigned int nimgbuf = 1;
module_param(nimgbuf, uint, 0444);
MODULE_PARM_DESC(nimgbuf, "number of image size DMA bufs");

// One per platform device. core and cd are embedded rather than pointed to, because container_of
// recovers this structure from the cdev inside it; ops and platform carry a pointer back to it as
// their ctx.
struct pixgrab_drv
{
    struct pixgrab core;
    struct msgdma_ops ops;
    struct tav_platform platform;
    struct msgdma_chrdev cd;
    struct platform_device* pdev;
    struct dma_pool* pool;
    // Indexed by resource number, 0 to 3, the last being the acquisition block.
    struct resource* regions[4];
    int irqs[2];
};

static const struct msgdma_res_texts pixgrab_acq_texts = {
    "failed to get ioresource for img_acq\n",
    "failed to get mem region for img_acq\n",
    "devm_ioremap_nocache failed for img_acq\n",
};

/* Only the identity matters: it marks the mappings this driver made. */
static const struct vm_operations_struct pixgrab_vm_ops;

// Opening a character device leaves i_cdev pointing at the registered cdev, which here lies inside
// the driver structure.
static struct pixgrab_drv* pixgrab_of_file(struct file* file)
{
    return container_of(file_inode(file)->i_cdev, struct pixgrab_drv, cd.cdev);
}

// Makes a zeroed record plus one pool block. Blocks have the length given to dma_pool_create,
// core.buf_size, so size must not exceed it. Both allocations may sleep, which rules out calling
// this with ctl.lock held.
static struct msgdma_buf* pixgrab_buf_alloc(void* ctx, struct msgdma_minor* minor, size_t size)
{
    struct pixgrab_drv* drv = ctx;
    struct msgdma_buf* buf = kzalloc(sizeof(*buf), GFP_KERNEL);

    if (!buf)
        return NULL;
    buf->cpu = dma_pool_alloc(drv->pool, GFP_KERNEL, &buf->dma);
    if (!buf->cpu) {
        kfree(buf);
        return NULL;
    }
    buf->size = size;
    return buf;
}

// The record goes last, since the pool needs both addresses stored in it.
static void pixgrab_buf_free(void* ctx, struct msgdma_minor* minor, struct msgdma_buf* buf)
{
    struct pixgrab_drv* drv = ctx;

    dma_pool_free(drv->pool, buf->cpu, buf->dma);
    kfree(buf);
}

static int pixgrab_find_mapping(void* ctx, unsigned long uaddr, struct msgdma_mapping* out)
{
    return msgdma_find_mapping(&pixgrab_vm_ops, uaddr, out);
}

static int pixgrab_fop_open(struct inode* inode, struct file* file)
{
    struct pixgrab_drv* drv = container_of(inode->i_cdev, struct pixgrab_drv, cd.cdev);
    struct msgdma_minor* minor = pixgrab_open(&drv->core, iminor(inode));

    if (!minor)
        return -ENODEV;
    // The other file operations take their minor from here.
    file->private_data = minor;
    return 0;
}

static int pixgrab_fop_release(struct inode* inode, struct file* file)
{
    struct pixgrab_drv* drv = pixgrab_of_file(file);

    pixgrab_release(&drv->core, file->private_data);
    file->private_data = NULL;
    return 0;
}

// Registers on the wait queue before testing for a completion. In the opposite order, a wake-up
// between test and registration would be missed.
static tav_poll_t pixgrab_fop_poll(struct file* file, poll_table* wait)
{
    struct pixgrab_drv* drv = pixgrab_of_file(file);

    poll_wait(file, &drv->core.ctl.wq, wait);
    return (__force tav_poll_t)pixgrab_poll(&drv->core, file->private_data);
}

static int pixgrab_fop_mmap(struct file* file, struct vm_area_struct* vma)
{
    return msgdma_mmap(&pixgrab_of_file(file)->core.ctl, file->private_data, vma, &pixgrab_vm_ops);
}

static long pixgrab_fop_ioctl(struct file* file, unsigned int cmd, unsigned long arg)
{
    struct pixgrab_drv* drv = pixgrab_of_file(file);

    return pixgrab_ioctl(&drv->core, file->private_data, cmd, arg);
}

static const struct file_operations pixgrab_fops = {
    .owner = THIS_MODULE,
    .open = pixgrab_fop_open,
    .release = pixgrab_fop_release,
    .poll = pixgrab_fop_poll,
    .mmap = pixgrab_fop_mmap,
    .unlocked_ioctl = pixgrab_fop_ioctl,
};

// The line is requested without sharing, so the interrupt is taken as this device's own and
// reported handled unconditionally.
static irqreturn_t pixgrab_dma_isr(int irq, void* data)
{
    struct pixgrab_drv* drv = data;

    pixgrab_dma_irq(&drv->core);
    return IRQ_HANDLED;
}

static irqreturn_t pixgrab_acq_isr(int irq, void* data)
{
    struct pixgrab_drv* drv = data;

    pixgrab_acq_irq(&drv->core);
    return IRQ_HANDLED;
}

static int pixgrab_pf_map(void* ctx, unsigned int num, struct tav_regs* regs)
{
    struct pixgrab_drv* drv = ctx;
    // The shared table has entries for 0 to 2 only; resource 3 would index past its end and brings
    // its own messages.
    const struct msgdma_res_texts* texts =
        num == PIXGRAB_RES_ACQ ? &pixgrab_acq_texts : &msgdma_res_texts[num];

    return msgdma_map(drv->pdev, num, PIXGRAB_NAME, regs, &drv->regions[num], texts);
}

static void pixgrab_pf_unmap(void* ctx, unsigned int num, struct tav_regs* regs)
{
    struct pixgrab_drv* drv = ctx;

    msgdma_unmap(regs, &drv->regions[num]);
}

// The acquisition interrupt is looked up by the name "img_acq", the DMA one by position 0. Either
// number is stored under num, where pixgrab_pf_free_irq expects it.
static int pixgrab_pf_request_irq(void* ctx, unsigned int num)
{
    struct pixgrab_drv* drv = ctx;

    if (num == PIXGRAB_IRQ_ACQ)
        return msgdma_request_irq(platform_get_irq_byname(drv->pdev, "img_acq"),
                                  "failed to get imq_acq IRQ\n", pixgrab_acq_isr, "img_acq", drv,
                                  &drv->irqs[num]);
    return msgdma_request_irq(platform_get_irq(drv->pdev, 0), "failed to get IRQ\n", pixgrab_dma_isr,
                              PIXGRAB_NAME, drv, &drv->irqs[num]);
}

static void pixgrab_pf_free_irq(void* ctx, unsigned int num)
{
    struct pixgrab_drv* drv = ctx;

    // drv must be the pointer given at request time, as it identifies the handler. free_irq also
    // waits for a running handler, so the later undo steps cannot pull registers from under it.
    free_irq(drv->irqs[num], drv);
}

static int pixgrab_pf_add_device(void* ctx)
{
    struct pixgrab_drv* drv = ctx;

    return msgdma_chrdev_create(&drv->cd, drv->pdev, PIXGRAB_NAME, &pixgrab_fops, &drv->core.ctl);
}

static void pixgrab_pf_del_device(void* ctx)
{
    struct pixgrab_drv* drv = ctx;

    msgdma_chrdev_destroy(&drv->cd);
}

// Fills the tables, then acquires in order: pool, hardware steps, runtime power management. The
// driver structure is device-managed, so the error paths do not free it.
static int pixgrab_platform_probe(struct platform_device* pdev)
{
    struct pixgrab_drv* drv;
    int rc;

    // Zeroed memory matters: msgdma_chrdev_destroy relies on flags and pointers being clear for
    // whatever was not created.
    drv = devm_kzalloc(&pdev->dev, sizeof(*drv), GFP_KERNEL);
    if (!drv)
        return -ENOMEM;
    drv->pdev = pdev;
    drv->ops.alloc = pixgrab_buf_alloc;
    drv->ops.free = pixgrab_buf_free;
    drv->ops.find_mapping = pixgrab_find_mapping;
    drv->ops.ctx = drv;
    drv->platform.map = pixgrab_pf_map;
    drv->platform.unmap = pixgrab_pf_unmap;
    drv->platform.request_irq = pixgrab_pf_request_irq;
    drv->platform.free_irq = pixgrab_pf_free_irq;
    drv->platform.add_device = pixgrab_pf_add_device;
    drv->platform.del_device = pixgrab_pf_del_device;
    drv->platform.ctx = drv;
    // Must precede the pool, whose block size is the buf_size stored here.
    pixgrab_init(&drv->core, &drv->ops, pixgrab_buf_size(nimgbuf));
    platform_set_drvdata(pdev, drv);

    /* The buffers' memory first: an open file may ask for a buffer as soon as the devices exist. */
    drv->pool = dma_pool_create(PIXGRAB_NAME, &pdev->dev, drv->core.buf_size, 4096, 0);
    if (!drv->pool)
        return -ENOMEM;
    rc = pixgrab_probe(&drv->core, &drv->platform);
    if (rc) {
        // pixgrab_probe has already undone its own steps, leaving just the pool to release.
        dma_pool_destroy(drv->pool);
        return rc;
    }
    pm_runtime_enable(&pdev->dev);
    return 0;
}

// Mirrors probe backwards. The pool goes last because buffers are returned to it through
// pixgrab_buf_free, which must not run after it is destroyed.
static void pixgrab_do_remove(struct platform_device* pdev)
{
    struct pixgrab_drv* drv = platform_get_drvdata(pdev);

    pm_runtime_disable(&pdev->dev);
    pixgrab_remove(&drv->core, &drv->platform);
    dma_pool_destroy(drv->pool);
}

// Generates the remove callback with the return type this kernel expects; the table below refers
// to it by that name.
TAV_PLATFORM_REMOVE(pixgrab_platform_remove, pixgrab_do_remove)

static const struct of_device_id pixgrab_of_match[] = {
    {.compatible = "pixgrab"},
    {},
};
// Exports the match table as module aliases, so the module can be loaded automatically when a
// matching device tree node appears.
MODULE_DEVICE_TABLE(of, pixgrab_of_match);

static struct platform_driver pixgrab_driver = {
    .probe = pixgrab_platform_probe,
    .remove = pixgrab_platform_remove,
    .driver =
        {
            .name = PIXGRAB_NAME,
            .of_match_table = pixgrab_of_match,
            .pm = &msgdma_pm_ops,
        },
};
// Generates the module's init and exit functions, which register and unregister the driver and do
// nothing else.
module_platform_driver(pixgrab_driver);

MODULE_LICENSE("GPL v2");
MODULE_DESCRIPTION("Image acquisition DMA of the camera path");
