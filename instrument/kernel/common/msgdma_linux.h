/* Kernel glue rangedma and pixgrab share: the four character devices, the register windows, and the
 * mappings of buffers with their lookup. */
#ifndef MSGDMA_LINUX_H
#define MSGDMA_LINUX_H

#include <linux/cdev.h>
#include <linux/fs.h>
#include <linux/interrupt.h>
#include <linux/mm.h>
#include <linux/platform_device.h>

#include "msgdma_core.h"

struct msgdma_chrdev
{
    dev_t devt;
    bool region;
    struct class* cls;
    struct cdev cdev;
    bool cdev_added;
    struct device* devs[MSGDMA_MINORS];
};

/* Region, class and devices "<name>0" to "<name>3", each with a 32-bit DMA mask and known to its minor;
 * the character device goes live last. On a failure what was made is gone again. */
int msgdma_chrdev_create(struct msgdma_chrdev* cd, struct platform_device* pdev, const char* name,
                         const struct file_operations* fops, struct msgdma_ctl* ctl);
/* The reverse of create, for whatever create made. */
void msgdma_chrdev_destroy(struct msgdma_chrdev* cd);

/* The messages of a memory resource that is missing, taken or cannot be mapped. */
struct msgdma_res_texts
{
    const char* no_res;
    const char* no_region;
    const char* no_map;
};
/* Those of the controller's resources MSGDMA_RES_CSR to MSGDMA_RES_RESP. */
extern const struct msgdma_res_texts msgdma_res_texts[3];
/* Requests and maps memory resource num uncached, the request kept in *region; 0 or the errno its
 * message implies, with nothing held. */
int msgdma_map(struct platform_device* pdev, unsigned int num, const char* name, struct tav_regs* regs,
               struct resource** region, const struct msgdma_res_texts* texts);
/* Unmaps and releases what msgdma_map took. */
void msgdma_unmap(struct tav_regs* regs, struct resource** region);
/* Gets interrupt irq_num (no_irq logged on failure, -ENODEV) and requests it with the handler
 * (-EBUSY); the number in *irq. */
int msgdma_request_irq(int irq_num, const char* no_irq, irq_handler_t handler, const char* name, void* data,
                       int* irq);
/* The caller's mapping at uaddr when vm_ops made it, looked up under the mmap lock. */
int msgdma_find_mapping(const struct vm_operations_struct* vm_ops, unsigned long uaddr,
                        struct msgdma_mapping* out);
/* Maps one of the minor's buffers uncached, marked with vm_ops. */
int msgdma_mmap(struct msgdma_ctl* ctl, struct msgdma_minor* minor, struct vm_area_struct* vma,
                const struct vm_operations_struct* vm_ops);
/* Runtime suspend and resume have nothing to do. */
extern const struct dev_pm_ops msgdma_pm_ops;

#endif
