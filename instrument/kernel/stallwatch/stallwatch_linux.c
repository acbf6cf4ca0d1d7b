// SPDX-License-Identifier: GPL-2.0
/* stallwatch: platform driver, misc device, attributes and parameters around stallwatch_core. */
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/interrupt.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/pm_runtime.h>
#include <linux/slab.h>

#include "stallwatch_core.h"
#include "tav_kcompat.h"

#define STALLWATCH_NAME "stallwatch"
#define STALLWATCH_VERSION_BASE 0xFF210000u
#define STALLWATCH_VERSION_SIZE 8

// Read at each probe, where a value above 7 makes the probe fail. The parameter keeps the load
// value even after an ioctl has changed the tolerance; the speedth attribute below shows the
// current one.
static unsigned int speedth = STALLWATCH_SPEEDTH_DEFAULT;
module_param(speedth, uint, 0444);
MODULE_PARM_DESC(speedth, "SPEEDTH value 0 (0.20%) .. 7 (50%)");

static char* of_id;
module_param(of_id, charp, 0444);
MODULE_PARM_DESC(of_id, "Openfirmware id of the device to be handled by stallwatch");

// One per platform device, and the ctx of the platform callbacks. The misc device is embedded so
// that an open file leads back here. region is set only while the lock registers' range is
// claimed.
struct stallwatch_drv
{
    struct stallwatch core;
    struct tav_platform platform;
    struct miscdevice misc;
    struct platform_device* pdev;
    struct resource* region;
    int irq;
};

static struct stallwatch_drv* stallwatch_of_file(struct file* file)
{
    // The misc layer puts its miscdevice into private_data before it calls open. The file
    // operations must leave that pointer alone until release, or this would compute a wrong
    // address.
    return container_of(file->private_data, struct stallwatch_drv, misc);
}

static int stallwatch_fop_open(struct inode* inode, struct file* file)
{
    return 0;
}

static int stallwatch_fop_release(struct inode* inode, struct file* file)
{
    stallwatch_release(&stallwatch_of_file(file)->core);
    file->private_data = NULL;
    return 0;
}

static ssize_t stallwatch_fop_read(struct file* file, char __user* buf, size_t count, loff_t* pos)
{
    // The file position is neither used nor moved, so each read gives the status of that moment.
    return stallwatch_read(&stallwatch_of_file(file)->core, buf, count);
}

static long stallwatch_fop_ioctl(struct file* file, unsigned int cmd, unsigned long arg)
{
    return stallwatch_ioctl(&stallwatch_of_file(file)->core, cmd, arg);
}

static const struct file_operations stallwatch_fops = {
    .owner = THIS_MODULE,
    .open = stallwatch_fop_open,
    .release = stallwatch_fop_release,
    .read = stallwatch_fop_read,
    .unlocked_ioctl = stallwatch_fop_ioctl,
};

static irqreturn_t stallwatch_isr(int irq, void* data)
{
    struct stallwatch_drv* drv = data;

    // IRQ_NONE lets the kernel count unhandled interrupts and notice a line that keeps firing for
    // no one.
    return stallwatch_irq(&drv->core) ? IRQ_HANDLED : IRQ_NONE;
}

static ssize_t speedth_show(struct device* dev, struct device_attribute* attr, char* buf)
{
    struct stallwatch_drv* drv = dev_get_drvdata(dev);

    // PAGE_SIZE is the size of the buffer sysfs hands to a show function.
    return stallwatch_show_speedth(&drv->core, buf, PAGE_SIZE);
}
// The macro binds speedth_show by its name and defines dev_attr_speedth, which the attribute list
// uses. The file is read-only; the tolerance is changed through the ioctl.
static DEVICE_ATTR_RO(speedth);

static ssize_t current_status_show(struct device* dev, struct device_attribute* attr, char* buf)
{
    struct stallwatch_drv* drv = dev_get_drvdata(dev);

    return stallwatch_show_status(&drv->core, buf, PAGE_SIZE);
}
static DEVICE_ATTR_RO(current_status);

static struct attribute* stallwatch_attrs[] = {
    &dev_attr_speedth.attr,
    &dev_attr_current_status.attr,
    NULL,
};

static const struct attribute_group stallwatch_group = {
    .attrs = stallwatch_attrs,
};

// A failed map must leave nothing claimed, because undo covers only the steps that succeeded. The
// two windows differ: the version registers have a fixed address, the lock registers come from the
// device's memory resource.
static int stallwatch_pf_map(void* ctx, unsigned int num, struct tav_regs* regs)
{
    struct stallwatch_drv* drv = ctx;
    struct resource* res;

    if (num == STALLWATCH_RES_VERSION) {
        // No region is claimed for this range, so unmap has only the mapping to take back.
        regs->base = ioremap(STALLWATCH_VERSION_BASE, STALLWATCH_VERSION_SIZE);
        if (!regs->base) {
            printk(KERN_ERR "stallwatch: error accessing version mem registers\n");
            return -ENOMEM;
        }
        return 0;
    }
    res = platform_get_resource(drv->pdev, IORESOURCE_MEM, 0);
    if (res)
        drv->region = request_mem_region(res->start, resource_size(res), STALLWATCH_NAME);
    // Without a resource the request is skipped and region is not looked at. A range that someone
    // else has claimed gives a NULL region and ends in the same -ENODEV.
    if (!res || !drv->region) {
        printk(KERN_ERR "stallwatch: error accessing lock mem region\n");
        return -ENODEV;
    }
    regs->base = ioremap(res->start, resource_size(res));
    if (!regs->base) {
        printk(KERN_ERR "devm_ioremap_nocache failed\n");
        // The region was claimed just above and has to be given back here, or a later probe would
        // find the range busy.
        release_mem_region(drv->region->start, resource_size(drv->region));
        drv->region = NULL;
        return -ENOMEM;
    }
    return 0;
}

static void stallwatch_pf_unmap(void* ctx, unsigned int num, struct tav_regs* regs)
{
    struct stallwatch_drv* drv = ctx;

    // The mapping goes before the region, so the range is not offered to others while still mapped
    // here.
    iounmap(regs->base);
    regs->base = NULL;
    if (num == STALLWATCH_RES_LOCK) {
        release_mem_region(drv->region->start, resource_size(drv->region));
        drv->region = NULL;
    }
}

static int stallwatch_pf_request_irq(void* ctx, unsigned int num)
{
    struct stallwatch_drv* drv = ctx;
    int irq = platform_get_irq(drv->pdev, 0);
    int rc;

    if (irq < 0) {
        printk(KERN_ERR "failed to get IRQ\n");
        return -ENODEV;
    }
    // The handler may run before this call returns, so the lock and the register mapping must be
    // ready; init and the earlier probe steps see to that. The same drv pointer must later go to
    // free_irq.
    rc = request_irq(irq, stallwatch_isr, 0, STALLWATCH_NAME, drv);
    if (rc) {
        printk(KERN_ERR "failed to register IRQ %d\n", irq);
        return rc;
    }
    drv->irq = irq;
    return 0;
}

static void stallwatch_pf_free_irq(void* ctx, unsigned int num)
{
    struct stallwatch_drv* drv = ctx;

    // Waits for a running handler to end. The lock registers are unmapped after this, and the
    // handler reads them.
    free_irq(drv->irq, drv);
}

/* The attributes, then the misc device: an open file can only come once nothing else may fail. */
static int stallwatch_pf_add_device(void* ctx)
{
    struct stallwatch_drv* drv = ctx;
    int rc;

    rc = sysfs_create_group(&drv->pdev->dev.kobj, &stallwatch_group);
    if (rc)
        return rc;
    drv->misc.minor = MISC_DYNAMIC_MINOR;
    drv->misc.name = STALLWATCH_NAME;
    drv->misc.fops = &stallwatch_fops;
    drv->misc.parent = &drv->pdev->dev;
    rc = misc_register(&drv->misc);
    if (rc) {
        printk(KERN_ERR "%s: misc_register returns %d.\n", STALLWATCH_NAME, rc);
        // The failed step gets no del_device call, so the attributes are taken back here.
        sysfs_remove_group(&drv->pdev->dev.kobj, &stallwatch_group);
        return rc;
    }
    return 0;
}

static void stallwatch_pf_del_device(void* ctx)
{
    struct stallwatch_drv* drv = ctx;

    // The reverse of the set-up: no new open can come once the misc device is gone, then the
    // attributes follow.
    misc_deregister(&drv->misc);
    sysfs_remove_group(&drv->pdev->dev.kobj, &stallwatch_group);
}

static int stallwatch_platform_probe(struct platform_device* pdev)
{
    struct stallwatch_drv* drv;
    int rc;

    if (!pdev->dev.of_node)
        return -ENODEV;
    // Freed by the driver core after a failed probe or after remove. The zeroing leaves region
    // NULL until the lock registers are claimed.
    drv = devm_kzalloc(&pdev->dev, sizeof(*drv), GFP_KERNEL);
    if (!drv)
        return -ENOMEM;
    drv->pdev = pdev;
    drv->platform.map = stallwatch_pf_map;
    drv->platform.unmap = stallwatch_pf_unmap;
    drv->platform.request_irq = stallwatch_pf_request_irq;
    drv->platform.free_irq = stallwatch_pf_free_irq;
    drv->platform.add_device = stallwatch_pf_add_device;
    drv->platform.del_device = stallwatch_pf_del_device;
    drv->platform.ctx = drv;
    // Sets up the spinlock that the start step takes, so it has to run before stallwatch_probe.
    stallwatch_init(&drv->core);
    // Set before the probe steps, because the attributes fetch drv from here and can be read as
    // soon as their group exists.
    platform_set_drvdata(pdev, drv);
    rc = stallwatch_probe(&drv->core, &drv->platform, speedth);
    if (rc)
        return rc;
    pm_runtime_enable(&pdev->dev);
    return 0;
}

static void stallwatch_do_remove(struct platform_device* pdev)
{
    struct stallwatch_drv* drv = platform_get_drvdata(pdev);

    // Undoes the last act of probe first, before the device, the interrupt and the mappings go.
    pm_runtime_disable(&pdev->dev);
    stallwatch_remove(&drv->core, &drv->platform);
}

TAV_PLATFORM_REMOVE(stallwatch_platform_remove, stallwatch_do_remove)

static int stallwatch_runtime_nop(struct device* dev)
{
    return 0;
}

// Both callbacks return 0 without touching a register, so a runtime suspend or resume is not
// refused by this driver and does not reprogram the tolerance.
static const struct dev_pm_ops stallwatch_pm_ops = {
    .runtime_suspend = stallwatch_runtime_nop,
    .runtime_resume = stallwatch_runtime_nop,
};

// The empty entry ends the list; the matching code stops there.
static const struct of_device_id stallwatch_of_match[] = {
    {.compatible = "stallwatch"},
    {},
};
MODULE_DEVICE_TABLE(of, stallwatch_of_match);

static struct platform_driver stallwatch_driver = {
    .probe = stallwatch_platform_probe,
    .remove = stallwatch_platform_remove,
    .driver =
        {
            .name = STALLWATCH_NAME,
            .of_match_table = stallwatch_of_match,
            .pm = &stallwatch_pm_ops,
        },
};
module_platform_driver(stallwatch_driver);

MODULE_LICENSE("GPL v2");
MODULE_DESCRIPTION("Rotor-lock monitor of the fast-axis motor");
