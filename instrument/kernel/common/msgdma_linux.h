/* Kernel glue rangedma and pixgrab share: the four character devices, the register windows, and the
 * mappings of buffers with their lookup. */
#ifndef MSGDMA_LINUX_H
#define MSGDMA_LINUX_H

#include <linux/cdev.h>
#include <linux/fs.h>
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

/* Region, class and devices "<name>0" to "<name>3", each with a 32-bit DMA mask and known to its minor. */
int msgdma_chrdev_create(struct msgdma_chrdev* cd, struct platform_device* pdev, const char* name,
                         const struct file_operations* fops, struct msgdma_ctl* ctl);
void msgdma_chrdev_destroy(struct msgdma_chrdev* cd);
/* Requests and maps memory resource num; 0 or the errno its message implies. */
int msgdma_map(struct platform_device* pdev, unsigned int num, const char* name, struct tav_regs* regs,
               const char* no_res, const char* no_region, const char* no_map);
/* Maps resources 1 and 2, the descriptor and response registers. */
int msgdma_map_queues(struct platform_device* pdev, const char* name, struct msgdma_ctl* ctl);
/* The caller's mapping at uaddr when vm_ops made it, looked up under the mmap lock. */
int msgdma_find_mapping(const struct vm_operations_struct* vm_ops, unsigned long uaddr,
                        struct msgdma_mapping* out);
/* Maps one of the minor's buffers uncached, marked with vm_ops. */
int msgdma_mmap(struct msgdma_ctl* ctl, struct msgdma_minor* minor, struct vm_area_struct* vma,
                const struct vm_operations_struct* vm_ops);
/* Runtime suspend and resume have nothing to do. */
extern const struct dev_pm_ops msgdma_pm_ops;

#endif
