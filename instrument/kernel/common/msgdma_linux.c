// SPDX-License-Identifier: GPL-2.0
#include <linux/device.h>
#include <linux/dma-mapping.h>
#include <linux/sched.h>

#include "msgdma_linux.h"
#include "tav_kcompat.h"

// Provides the kernel-side plumbing for a driver: publishing its character devices, mapping its
// register windows, requesting interrupts and exposing DMA buffers to user space. Creation records
// its progress in the msgdma_chrdev, and destruction reads that record, so a half-finished create
// unwinds through the same code as a normal removal; the structure must therefore start zeroed.
// msgdma_mmap stamps a mapping with the driver's vm_ops and the buffer, and msgdma_find_mapping
// later recognises that stamp to turn a user address back into the buffer.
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
        // Destroy tests cls for NULL, so the error pointer must not stay there or class_destroy
        // would be called on it.
        cd->cls = NULL;
        rc = -ENOMEM;
        goto fail;
    }
    for (i = 0; i < MSGDMA_MINORS; i++) {
        struct device* dev =
            device_create(cd->cls, &pdev->dev, MKDEV(MAJOR(cd->devt), i), NULL, "%s%u", name, i);

        if (IS_ERR(dev)) {
            printk(KERN_ERR "Can't create device\n");
            rc = -ENOMEM;
            goto fail;
        }
        cd->devs[i] = dev;
        // A device made by device_create has no dma_mask storage of its own. Without this pointer
        // dma_set_mask_and_coherent would fail, so the streaming mask shares the coherent one.
        dev->dma_mask = &dev->coherent_dma_mask;
        if (dma_set_mask_and_coherent(dev, DMA_BIT_MASK(32)))
            dev_warn(dev, "no 32-bit DMA\n");
        ctl->minors[i].os = dev;
    }
    /* Opens reach the driver from here on: every minor is ready for them. */
    cdev_init(&cd->cdev, fops);
    // Set after cdev_init, which zeroes the structure. The owner keeps the module loaded while a
    // file is open.
    cd->cdev.owner = fops->owner;
    rc = cdev_add(&cd->cdev, cd->devt, MSGDMA_MINORS);
    if (rc) {
        printk(KERN_ERR "Error %d adding %s (%d, %d)", rc, name, MAJOR(cd->devt), MINOR(cd->devt));
        goto fail;
    }
    cd->cdev_added = true;
    return 0;

fail:
    msgdma_chrdev_destroy(cd);
    return rc;
}

// Undoes in reverse order: first the cdev, so no new open gets in, then the devices, their class
// and the number region. Every field is cleared once handled, which makes a second call do
// nothing.
void msgdma_chrdev_destroy(struct msgdma_chrdev* cd)
{
    unsigned int i;

    if (cd->cdev_added)
        cdev_del(&cd->cdev);
    cd->cdev_added = false;
    // Counts from MSGDMA_MINORS down to 1 and uses i - 1, since an unsigned index could not end a
    // loop by going below zero. Slots that create never reached are NULL and skipped.
    for (i = MSGDMA_MINORS; i > 0; i--) {
        if (cd->devs[i - 1])
            device_destroy(cd->cls, MKDEV(MAJOR(cd->devt), i - 1));
        cd->devs[i - 1] = NULL;
    }
    if (cd->cls)
        class_destroy(cd->cls);
    cd->cls = NULL;
    if (cd->region)
        unregister_chrdev_region(cd->devt, MSGDMA_MINORS);
    cd->region = false;
}

// The loop just logs the resource table; the lookup is the last line. num counts memory resources
// alone: with a table of memory, interrupt, memory, num 1 gives the third entry. NULL means there
// is no such resource.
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

const struct msgdma_res_texts msgdma_res_texts[3] = {
    {"failed to get IORESOURCE_MEM", "failed to get mem region\n", "devm_ioremap_nocache failed\n"},
    {"failed to get IORESOURCE_MEM for descr\n", "failed to get mem region\n",
     "devm_ioremap_nocache failed for descr\n"},
    {"failed to get IORESOURCE_MEM for resp\n", "failed to get mem region\n",
     "devm_ioremap_nocache failed for resp\n"},
};

// Runs lookup, request and ioremap in turn, each failure with its own message and errno. A refused
// request leaves *region NULL by itself; a failed ioremap has to give the region back first.
int msgdma_map(struct platform_device* pdev, unsigned int num, const char* name, struct tav_regs* regs,
               struct resource** region, const struct msgdma_res_texts* texts)
{
    struct resource* res = msgdma_resource(pdev, num);

    if (!res) {
        printk(KERN_ERR "%s", texts->no_res);
        return -ENODEV;
    }
    *region = request_mem_region(res->start, resource_size(res), name);
    if (!*region) {
        printk(KERN_ERR "%s", texts->no_region);
        return -EBUSY;
    }
    regs->base = ioremap(res->start, resource_size(res));
    if (!regs->base) {
        printk(KERN_ERR "%s", texts->no_map);
        release_mem_region((*region)->start, resource_size(*region));
        *region = NULL;
        return -ENOMEM;
    }
    return 0;
}

// Valid only after msgdma_map succeeded, as *region is dereferenced. The mapping goes before the
// claim on the addresses, so no one else can claim them while they are still mapped here.
void msgdma_unmap(struct tav_regs* regs, struct resource** region)
{
    iounmap(regs->base);
    regs->base = NULL;
    release_mem_region((*region)->start, resource_size(*region));
    *region = NULL;
}

// irq_num is the result of the caller's platform lookup, hence the test for a negative value. The
// handler may run before this returns, so data must be ready by then; free_irq later needs the
// same data pointer. *irq is written on success only.
int msgdma_request_irq(int irq_num, const char* no_irq, irq_handler_t handler, const char* name, void* data,
                       int* irq)
{
    if (irq_num < 0) {
        printk(KERN_ERR "%s", no_irq);
        return -ENODEV;
    }
    if (request_irq(irq_num, handler, 0, name, data)) {
        printk(KERN_ERR "failed to register IRQ %d\n", irq_num);
        return -EBUSY;
    }
    *irq = irq_num;
    return 0;
}

int msgdma_find_mapping(const struct vm_operations_struct* vm_ops, unsigned long uaddr,
                        struct msgdma_mapping* out)
{
    struct mm_struct* mm = current->mm;
    struct vm_area_struct* vma;
    int rc = -EINVAL;

    // Kernel threads have no user address space to search.
    if (!mm)
        return -EINVAL;
    tav_mmap_read_lock(mm);
    vma = find_vma(mm, uaddr);
    // find_vma returns the first area ending above uaddr, which may also begin above it: for
    // 0x6000 it can return an area from 0x7000 to 0x8000. The start test rejects that, and the
    // vm_ops test rejects mappings made by others.
    if (vma && vma->vm_start <= uaddr && vma->vm_ops == vm_ops) {
        out->buf = vma->vm_private_data;
        out->pgoff = vma->vm_pgoff;
        rc = 0;
    }
    tav_mmap_read_unlock(mm);
    return rc;
}

// The mmap offset is the buffer's bus address, so vm_pgoff serves directly as the page frame
// number: with 4 KiB pages, offset 0x1F400000 gives frame 0x1F400. msgdma_mmap_check must
// therefore accept the range before anything is mapped.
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
    // Keeps mremap from growing the area past the checked length, and core dumps from reading
    // device-visible memory.
    tav_vm_flags_set(vma, VM_DONTEXPAND | VM_DONTDUMP);
    vma->vm_ops = vm_ops;
    vma->vm_private_data = buf;
    return remap_pfn_range(vma, vma->vm_start, vma->vm_pgoff, len, vma->vm_page_prot);
}

// Returning 0 tells runtime power management that the transition succeeded.
static int msgdma_runtime_nop(struct device* dev)
{
    return 0;
}

const struct dev_pm_ops msgdma_pm_ops = {
    .runtime_suspend = msgdma_runtime_nop,
    .runtime_resume = msgdma_runtime_nop,
};
