// SPDX-License-Identifier: GPL-2.0
#include <linux/device.h>
#include <linux/dma-mapping.h>
#include <linux/sched.h>

#include "msgdma_linux.h"
#include "tav_kcompat.h"

int msgdma_chrdev_create(struct msgdma_chrdev* cd, struct platform_device* pdev, const char* name,
                         const struct file_operations* fops, struct msgdma_ctl* ctl)
{
    unsigned int i;
    int rc;

    rc = alloc_chrdev_region(&cd->devt, 0, MSGDMA_MINORS, name);
    if (rc) {
        printk(KERN_ERR "can't alloc chrdev %d\n", rc);
        return rc;
    }
    cd->region = true;
    cd->cls = tav_class_create(name);
    if (IS_ERR(cd->cls)) {
        printk(KERN_ERR "%s: can't create class\n", "init_chrdev");
        cd->cls = NULL;
        return -ENOMEM;
    }
    cdev_init(&cd->cdev, fops);
    cd->cdev.owner = fops->owner;
    rc = cdev_add(&cd->cdev, cd->devt, MSGDMA_MINORS);
    if (rc) {
        printk(KERN_ERR "Error %d adding %s (%d, %d)", rc, name, MAJOR(cd->devt), MINOR(cd->devt));
        return rc;
    }
    cd->cdev_added = true;
    for (i = 0; i < MSGDMA_MINORS; i++) {
        struct device* dev =
            device_create(cd->cls, &pdev->dev, MKDEV(MAJOR(cd->devt), i), NULL, "%s%u", name, i);

        if (IS_ERR(dev)) {
            printk(KERN_ERR "Can't create device\n");
            return -ENOMEM;
        }
        cd->devs[i] = dev;
        dev->dma_mask = &dev->coherent_dma_mask;
        if (dma_set_mask_and_coherent(dev, DMA_BIT_MASK(32)))
            dev_warn(dev, "no 32-bit DMA\n");
        ctl->minors[i].os = dev;
    }
    return 0;
}

void msgdma_chrdev_destroy(struct msgdma_chrdev* cd)
{
    unsigned int i;

    for (i = 0; i < MSGDMA_MINORS; i++)
        if (cd->devs[i])
            device_destroy(cd->cls, MKDEV(MAJOR(cd->devt), i));
    if (cd->cls)
        class_destroy(cd->cls);
    if (cd->cdev_added)
        cdev_del(&cd->cdev);
    if (cd->region)
        unregister_chrdev_region(cd->devt, MSGDMA_MINORS);
}

static struct resource* msgdma_resource(struct platform_device* pdev, unsigned int num)
{
    unsigned int i;

    printk(KERN_INFO "%s: type %x\n", __func__, IORESOURCE_MEM);
    for (i = 0; i < pdev->num_resources; i++) {
        struct resource* r = &pdev->resource[i];

        printk(KERN_INFO "res %d:  start %x, end %x, flags %lx\n", (int)i, lower_32_bits(r->start),
               lower_32_bits(r->end), r->flags);
        printk(KERN_INFO "resource_type %lx, num %u\n", resource_type(r), num);
    }
    return platform_get_resource(pdev, IORESOURCE_MEM, num);
}

int msgdma_map(struct platform_device* pdev, unsigned int num, const char* name, struct tav_regs* regs,
               const char* no_res, const char* no_region, const char* no_map)
{
    struct resource* res = msgdma_resource(pdev, num);

    if (!res) {
        printk(KERN_ERR "%s", no_res);
        return -ENODEV;
    }
    if (!devm_request_mem_region(&pdev->dev, res->start, resource_size(res), name)) {
        printk(KERN_ERR "%s", no_region);
        return -EBUSY;
    }
    regs->base = tav_devm_ioremap(&pdev->dev, res->start, resource_size(res));
    if (!regs->base) {
        printk(KERN_ERR "%s", no_map);
        return -ENOMEM;
    }
    return 0;
}

int msgdma_map_queues(struct platform_device* pdev, const char* name, struct msgdma_ctl* ctl)
{
    int rc = msgdma_map(pdev, 1, name, &ctl->desc, "failed to get IORESOURCE_MEM for descr\n",
                        "failed to get mem region\n", "devm_ioremap_nocache failed for descr\n");

    if (rc)
        return rc;
    return msgdma_map(pdev, 2, name, &ctl->resp, "failed to get IORESOURCE_MEM for resp\n",
                      "failed to get mem region\n", "devm_ioremap_nocache failed for resp\n");
}

int msgdma_find_mapping(const struct vm_operations_struct* vm_ops, unsigned long uaddr,
                        struct msgdma_mapping* out)
{
    struct mm_struct* mm = current->mm;
    struct vm_area_struct* vma;
    int rc = -EINVAL;

    if (!mm)
        return -EINVAL;
    tav_mmap_read_lock(mm);
    vma = find_vma(mm, uaddr);
    if (vma && vma->vm_start <= uaddr && vma->vm_ops == vm_ops) {
        out->buf = vma->vm_private_data;
        out->pgoff = vma->vm_pgoff;
        rc = 0;
    }
    tav_mmap_read_unlock(mm);
    return rc;
}

int msgdma_mmap(struct msgdma_ctl* ctl, struct msgdma_minor* minor, struct vm_area_struct* vma,
                const struct vm_operations_struct* vm_ops)
{
    unsigned long len = vma->vm_end - vma->vm_start;
    struct msgdma_buf* buf;
    int rc;

    rc = msgdma_mmap_check(ctl, minor, vma->vm_pgoff, len, &buf);
    if (rc)
        return rc;
    vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
    tav_vm_flags_set(vma, VM_DONTEXPAND | VM_DONTDUMP);
    vma->vm_ops = vm_ops;
    vma->vm_private_data = buf;
    return remap_pfn_range(vma, vma->vm_start, vma->vm_pgoff, len, vma->vm_page_prot);
}

static int msgdma_runtime_nop(struct device* dev)
{
    return 0;
}

const struct dev_pm_ops msgdma_pm_ops = {
    .runtime_suspend = msgdma_runtime_nop,
    .runtime_resume = msgdma_runtime_nop,
};
