// SPDX-License-Identifier: GPL-2.0
/* rangedma: platform driver and file operations around rangedma_core. */
#include <linux/dma-mapping.h>
#include <linux/interrupt.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/pm_runtime.h>
#include <linux/slab.h>

#include "msgdma_linux.h"
#include "rangedma_core.h"
#include "tav_kcompat.h"

#define RANGEDMA_NAME "rangedma"

static char* of_id;
module_param(of_id, charp, 0444);
MODULE_PARM_DESC(of_id, "Openfirmware id of the device to be handled by rangedma");

// One per platform device, and the ctx of both callback tables. The character device is embedded
// so that an inode leads back to this struct, and the core so that its callbacks and the file
// operations share one lifetime.
struct rangedma_drv
{
    struct rangedma core;
    struct msgdma_ops ops;
    struct tav_platform platform;
    struct msgdma_chrdev cd;
    struct platform_device* pdev;
    // Indexed by the resource number of the probe step, so that unmap finds the region its map
    // claimed.
    struct resource* regions[3];
    int irq;
};

/* Only the identity matters: it marks the mappings this driver made. */
static const struct vm_operations_struct rangedma_vm_ops;

// Works for any open file of this driver, because the inode's i_cdev points at the cdev inside the
// struct. private_data is not usable for this: it holds the minor.
static struct rangedma_drv* rangedma_of_file(struct file* file)
{
    return container_of(file_inode(file)->i_cdev, struct rangedma_drv, cd.cdev);
}

// Makes the record and its memory together or returns NULL with neither left behind. The memory is
// coherent, so the CPU sees what the engine wrote without cache maintenance by the driver.
static struct msgdma_buf* rangedma_buf_alloc(void* ctx, struct msgdma_minor* minor, size_t size)
{
    struct msgdma_buf* buf = kzalloc(sizeof(*buf), GFP_KERNEL);

    if (!buf)
        return NULL;
    buf->cpu = dma_alloc_coherent(minor->os, size, &buf->dma, GFP_KERNEL);
    if (!buf->cpu) {
        kfree(buf);
        return NULL;
    }
    buf->size = size;
    return buf;
}

static void rangedma_buf_free(void* ctx, struct msgdma_minor* minor, struct msgdma_buf* buf)
{
    // The record goes last, since it holds the size and both addresses that the free needs,
    // unchanged from the allocation.
    dma_free_coherent(minor->os, buf->size, buf->cpu, buf->dma);
    kfree(buf);
}

// Passes the same ops object that rangedma_fop_mmap hands to msgdma_mmap. The two must stay the
// same, or the driver would no longer recognise its own mappings.
static int rangedma_find_mapping(void* ctx, unsigned long uaddr, struct msgdma_mapping* out)
{
    return msgdma_find_mapping(&rangedma_vm_ops, uaddr, out);
}

static int rangedma_fop_open(struct inode* inode, struct file* file)
{
    struct rangedma_drv* drv = container_of(inode->i_cdev, struct rangedma_drv, cd.cdev);
    struct msgdma_minor* minor = rangedma_open(&drv->core, iminor(inode));

    if (!minor)
        return -ENODEV;
    // Stored only on success. A failed open gets no release call, so the other file operations can
    // rely on a minor being here.
    file->private_data = minor;
    return 0;
}

static int rangedma_fop_release(struct inode* inode, struct file* file)
{
    rangedma_release(&rangedma_of_file(file)->core, file->private_data);
    file->private_data = NULL;
    return 0;
}

static tav_poll_t rangedma_fop_poll(struct file* file, poll_table* wait)
{
    struct rangedma_drv* drv = rangedma_of_file(file);

    // The wait queue is joined before the count is looked at. A completion that falls between the
    // two then still wakes the caller; in the other order it could be missed.
    poll_wait(file, &drv->core.ctl.wq, wait);
    return (__force tav_poll_t)rangedma_poll(&drv->core, file->private_data);
}

static int rangedma_fop_mmap(struct file* file, struct vm_area_struct* vma)
{
    return msgdma_mmap(&rangedma_of_file(file)->core.ctl, file->private_data, vma, &rangedma_vm_ops);
}

static long rangedma_fop_ioctl(struct file* file, unsigned int cmd, unsigned long arg)
{
    return rangedma_ioctl(&rangedma_of_file(file)->core, file->private_data, cmd, arg);
}

static const struct file_operations rangedma_fops = {
    .owner = THIS_MODULE,
    .open = rangedma_fop_open,
    .release = rangedma_fop_release,
    .poll = rangedma_fop_poll,
    .mmap = rangedma_fop_mmap,
    .unlocked_ioctl = rangedma_fop_ioctl,
};

static irqreturn_t rangedma_isr(int irq, void* data)
{
    struct rangedma_drv* drv = data;

    // The core gives no verdict back, so an interrupt that brought no response is reported as
    // handled too.
    rangedma_irq(&drv->core);
    return IRQ_HANDLED;
}

static int rangedma_pf_map(void* ctx, unsigned int num, struct tav_regs* regs)
{
    struct rangedma_drv* drv = ctx;

    return msgdma_map(drv->pdev, num, RANGEDMA_NAME, regs, &drv->regions[num], &msgdma_res_texts[num]);
}

static void rangedma_pf_unmap(void* ctx, unsigned int num, struct tav_regs* regs)
{
    struct rangedma_drv* drv = ctx;

    msgdma_unmap(regs, &drv->regions[num]);
}

static int rangedma_pf_request_irq(void* ctx, unsigned int num)
{
    struct rangedma_drv* drv = ctx;

    // The interrupt number is looked up in place, and its possible negative error goes to the
    // helper along with the text. drv is the handler's data and must be the same pointer that
    // free_irq gets.
    return msgdma_request_irq(platform_get_irq(drv->pdev, 0), "failed to get IRQ\n", rangedma_isr,
                              RANGEDMA_NAME, drv, &drv->irq);
}

static void rangedma_pf_free_irq(void* ctx, unsigned int num)
{
    struct rangedma_drv* drv = ctx;

    // Returns only after a running handler has ended, so the steps undone next can shut the
    // controller down and unmap its registers.
    free_irq(drv->irq, drv);
}

static int rangedma_pf_add_device(void* ctx)
{
    struct rangedma_drv* drv = ctx;

    return msgdma_chrdev_create(&drv->cd, drv->pdev, RANGEDMA_NAME, &rangedma_fops, &drv->core.ctl);
}

static void rangedma_pf_del_device(void* ctx)
{
    struct rangedma_drv* drv = ctx;

    msgdma_chrdev_destroy(&drv->cd);
}

static int rangedma_platform_probe(struct platform_device* pdev)
{
    struct rangedma_drv* drv;
    int rc;

    // Zeroed, and freed by the driver core after a failed probe or after remove, so no path here
    // frees it.
    drv = devm_kzalloc(&pdev->dev, sizeof(*drv), GFP_KERNEL);
    if (!drv)
        return -ENOMEM;
    drv->pdev = pdev;
    drv->ops.alloc = rangedma_buf_alloc;
    drv->ops.free = rangedma_buf_free;
    drv->ops.find_mapping = rangedma_find_mapping;
    drv->ops.ctx = drv;
    drv->platform.map = rangedma_pf_map;
    drv->platform.unmap = rangedma_pf_unmap;
    drv->platform.request_irq = rangedma_pf_request_irq;
    drv->platform.free_irq = rangedma_pf_free_irq;
    drv->platform.add_device = rangedma_pf_add_device;
    drv->platform.del_device = rangedma_pf_del_device;
    drv->platform.ctx = drv;
    // The callbacks are all filled in by now; the steps of rangedma_probe call them, starting with
    // the CSR mapping.
    rangedma_init(&drv->core, &drv->ops);
    platform_set_drvdata(pdev, drv);

    // A failure has already been undone by the step table, so the code is simply passed on.
    rc = rangedma_probe(&drv->core, &drv->platform);
    if (rc)
        return rc;
    pm_runtime_enable(&pdev->dev);
    return 0;
}

static void rangedma_do_remove(struct platform_device* pdev)
{
    struct rangedma_drv* drv = platform_get_drvdata(pdev);

    // Mirrors probe, which enables runtime power management last, so it is switched off before the
    // registers and the interrupt go.
    pm_runtime_disable(&pdev->dev);
    rangedma_remove(&drv->core, &drv->platform);
}

TAV_PLATFORM_REMOVE(rangedma_platform_remove, rangedma_do_remove)

static const struct of_device_id rangedma_of_match[] = {
    {.compatible = "rangedma"},
    {},
};
MODULE_DEVICE_TABLE(of, rangedma_of_match);

static struct platform_driver rangedma_driver = {
    .probe = rangedma_platform_probe,
    .remove = rangedma_platform_remove,
    .driver =
        {
            .name = RANGEDMA_NAME,
            .of_match_table = rangedma_of_match,
            .pm = &msgdma_pm_ops,
        },
};
module_platform_driver(rangedma_driver);

MODULE_LICENSE("GPL v2");
MODULE_DESCRIPTION("Capture DMA of the distance-measurement raw data");
