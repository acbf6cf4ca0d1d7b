/* Spinlock and wait queue of the kernel, over pthreads. The spinlock is an error-checking mutex: a core
 * that takes it twice or releases it unheld aborts the test. */
#ifndef KSHIM_KSHIM_SYNC_H
#define KSHIM_KSHIM_SYNC_H

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kshim_spinlock
{
    pthread_mutex_t mutex;
} spinlock_t;

void spin_lock_init(spinlock_t* lock);
void kshim_spin_lock(spinlock_t* lock);
void kshim_spin_unlock(spinlock_t* lock);
/* True while some thread holds the lock. */
int kshim_spin_is_locked(spinlock_t* lock);

#define spin_lock_irqsave(lock, flags)                                                                       \
    do {                                                                                                     \
        kshim_spin_lock(lock);                                                                               \
        (flags) = 0;                                                                                         \
    } while (0)
#define spin_unlock_irqrestore(lock, flags)                                                                  \
    do {                                                                                                     \
        (void)(flags);                                                                                       \
        kshim_spin_unlock(lock);                                                                             \
    } while (0)

typedef struct kshim_wait_queue
{
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    unsigned long wakeups;
    unsigned int waiters;
} wait_queue_head_t;

void init_waitqueue_head(wait_queue_head_t* wq);
void wake_up_interruptible(wait_queue_head_t* wq);
unsigned long kshim_wakeups(wait_queue_head_t* wq);
unsigned int kshim_waiters(wait_queue_head_t* wq);

/* The kernel's poll loop: asks poll_fn for its mask and, while that is 0, sleeps on wq until a wake-up or
 * until timeout_ms pass; answers the last mask (0 on time-out). A wake-up between the ask and the sleep is
 * not lost. */
unsigned int kshim_poll(wait_queue_head_t* wq, unsigned int (*poll_fn)(void* arg), void* arg, int timeout_ms);

#ifdef __cplusplus
}
#endif

#endif
