/* Kernel APIs that changed between 4.4 and today, chosen by LINUX_VERSION_CODE. */
#ifndef TAV_KCOMPAT_H
#define TAV_KCOMPAT_H

#include <linux/version.h>

#include <linux/device.h>
#include <linux/io.h>
#include <linux/ktime.h>
#include <linux/mm.h>
#include <linux/platform_device.h>
#include <linux/poll.h>
#include <linux/uaccess.h>

/* The mmap lock got its own calls in 5.8; before it was mm->mmap_sem. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 8, 0)
static inline void tav_mmap_read_lock(struct mm_struct* mm)
{
    down_read(&mm->mmap_sem);
}
static inline void tav_mmap_read_unlock(struct mm_struct* mm)
{
    up_read(&mm->mmap_sem);
}
#else
#define tav_mmap_read_lock mmap_read_lock
#define tav_mmap_read_unlock mmap_read_unlock
#endif

/* ktime_get_ts with struct timespec went away in 5.0 (the y2038 work). */
static inline void tav_monotonic(u32* sec, u32* nsec)
{
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0)
    struct timespec ts;

    ktime_get_ts(&ts);
#else
    struct timespec64 ts;

    ktime_get_ts64(&ts);
#endif
    *sec = lower_32_bits((u64)ts.tv_sec);
    *nsec = (u32)ts.tv_nsec;
}

/* .poll answers __poll_t since 4.16. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(4, 16, 0)
typedef unsigned int tav_poll_t;
#else
typedef __poll_t tav_poll_t;
#endif

/* access_ok lost its type argument in 5.0. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0)
#define tav_access_ok(addr, size) access_ok(VERIFY_WRITE, (addr), (size))
#else
#define tav_access_ok(addr, size) access_ok((addr), (size))
#endif

/* class_create lost its owner in 6.4. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 4, 0)
#define tav_class_create(name) class_create(THIS_MODULE, (name))
#else
#define tav_class_create(name) class_create(name)
#endif

/* vm_flags became read-only behind vm_flags_set in 6.3. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 3, 0)
static inline void tav_vm_flags_set(struct vm_area_struct* vma, unsigned long flags)
{
    vma->vm_flags |= flags;
}
#else
#define tav_vm_flags_set vm_flags_set
#endif

/* A platform driver's remove returns void since 6.11: TAV_PLATFORM_REMOVE(name, fn) defines name with the
 * signature of this kernel around void fn(struct platform_device *). */
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 11, 0)
#define TAV_PLATFORM_REMOVE(name, fn)                                                                        \
    static int name(struct platform_device* pdev)                                                            \
    {                                                                                                        \
        fn(pdev);                                                                                            \
        return 0;                                                                                            \
    }
#else
#define TAV_PLATFORM_REMOVE(name, fn)                                                                        \
    static void name(struct platform_device* pdev)                                                           \
    {                                                                                                        \
        fn(pdev);                                                                                            \
    }
#endif

#endif
