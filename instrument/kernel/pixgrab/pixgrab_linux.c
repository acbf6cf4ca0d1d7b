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

#define PIXGRAB_NAME "pixgrab"

static char* of_id;
module_param(of_id, charp, 0444);
MODULE_PARM_DESC(of_id, "Openfirmware id of the device to be handled by pixgrab");

static unsigned int nimgbuf = 1;
module_param(nimgbuf, uint, 0444);
MODULE_PARM_DESC(nimgbuf, "number of image size DMA bufs");

struct pixgrab_drv
{
    struct pixgrab core;
    struct msgdma_ops ops;
    struct msgdma_chrdev cd;
    struct platform_device* pdev;
    struct dma_pool* pool;
    int irq;
    int acq_irq;
    bool irq_requested;
    bool acq_irq_requested;
};

/* Only the identity matters: it marks the mappings this driver made. */
static const struct vm_operations_struct pixgrab_vm_ops;

static struct pixgrab_drv* pixgrab_of_file(struct file* file)
{
    return container_of(file_inode(file)->i_cdev, struct pixgrab_drv, cd.cdev);
}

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

static void pixgrab_teardown(struct pixgrab_drv* drv)
{
    if (drv->acq_irq_requested)
        devm_free_irq(&drv->pdev->dev, drv->acq_irq, drv);
    if (drv->irq_requested)
        devm_free_irq(&drv->pdev->dev, drv->irq, drv);
    msgdma_chrdev_destroy(&drv->cd);
    if (drv->pool)
        dma_pool_destroy(drv->pool);
}

static int pixgrab_probe(struct platform_device* pdev)
{
    struct pixgrab_drv* drv;
    int rc;

    drv = devm_kzalloc(&pdev->dev, sizeof(*drv), GFP_KERNEL);
    if (!drv)
        return -ENOMEM;
    drv->pdev = pdev;
    drv->ops.alloc = pixgrab_buf_alloc;
    drv->ops.free = pixgrab_buf_free;
    drv->ops.find_mapping = pixgrab_find_mapping;
    drv->ops.ctx = drv;
    pixgrab_init(&drv->core, &drv->ops, 0);
    platform_set_drvdata(pdev, drv);

    rc = msgdma_chrdev_create(&drv->cd, pdev, PIXGRAB_NAME, &pixgrab_fops, &drv->core.ctl);
    if (rc)
        goto fail;
    drv->irq = platform_get_irq(pdev, 0);
    if (drv->irq < 0) {
        printk(KERN_ERR "failed to get IRQ\n");
        rc = -ENODEV;
        goto fail;
    }
    rc = msgdma_map(pdev, 0, PIXGRAB_NAME, &drv->core.ctl.csr, "failed to get IORESOURCE_MEM",
                    "failed to get mem region\n", "devm_ioremap_nocache failed\n");
    if (rc)
        goto fail;
    rc = devm_request_irq(&pdev->dev, drv->irq, pixgrab_dma_isr, 0, PIXGRAB_NAME, drv);
    if (rc) {
        printk(KERN_ERR "failed to register IRQ %d\n", drv->irq);
        rc = -EBUSY;
        goto fail;
    }
    drv->irq_requested = true;
    rc = msgdma_map_queues(pdev, PIXGRAB_NAME, &drv->core.ctl);
    if (rc)
        goto fail;
    rc = msgdma_map(pdev, 3, PIXGRAB_NAME, &drv->core.acq, "failed to get ioresource for img_acq\n",
                    "failed to get mem region for img_acq\n", "devm_ioremap_nocache failed for img_acq\n");
    if (rc)
        goto fail;
    pixgrab_setup_acq(&drv->core);
    drv->acq_irq = platform_get_irq_byname(pdev, "img_acq");
    if (drv->acq_irq < 0) {
        printk(KERN_ERR "failed to get imq_acq IRQ\n");
        rc = -ENODEV;
        goto fail;
    }
    rc = devm_request_irq(&pdev->dev, drv->acq_irq, pixgrab_acq_isr, 0, "img_acq", drv);
    if (rc) {
        printk(KERN_ERR "failed to register IRQ %d\n", drv->acq_irq);
        rc = -EBUSY;
        goto fail;
    }
    drv->acq_irq_requested = true;
    drv->core.buf_size = pixgrab_buf_size(nimgbuf);
    drv->pool = dma_pool_create(PIXGRAB_NAME, &pdev->dev, drv->core.buf_size, 4096, 0);
    if (!drv->pool) {
        rc = -ENOMEM;
        goto fail;
    }
    msgdma_start(&drv->core.ctl);
    pm_runtime_enable(&pdev->dev);
    return 0;

fail:
    pixgrab_teardown(drv);
    return rc;
}

static void pixgrab_do_remove(struct platform_device* pdev)
{
    struct pixgrab_drv* drv = platform_get_drvdata(pdev);

    msgdma_shutdown(&drv->core.ctl);
    pm_runtime_disable(&pdev->dev);
    pixgrab_teardown(drv);
}

TAV_PLATFORM_REMOVE(pixgrab_platform_remove, pixgrab_do_remove)

static const struct of_device_id pixgrab_of_match[] = {
    {.compatible = "pixgrab"},
    {},
};
MODULE_DEVICE_TABLE(of, pixgrab_of_match);

static struct platform_driver pixgrab_driver = {
    .probe = pixgrab_probe,
    .remove = pixgrab_platform_remove,
    .driver =
        {
            .name = PIXGRAB_NAME,
            .of_match_table = pixgrab_of_match,
            .pm = &msgdma_pm_ops,
        },
};
module_platform_driver(pixgrab_driver);

MODULE_LICENSE("GPL v2");
MODULE_DESCRIPTION("Image acquisition DMA of the camera path");
