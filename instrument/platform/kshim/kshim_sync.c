/*
 * Models kernel locking and sleeping on top of pthreads. Lock misuse ends the process with a
 * message on stderr, while a wait queue pairs a condition variable with a wake-up counter that
 * sleepers compare with a value read earlier. Locks and queues must go through their init
 * functions before use.
 */
#include "kshim/kshim_sync.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

void spin_lock_init(spinlock_t* lock)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&lock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void kshim_spin_lock(spinlock_t* lock)
{
    if (pthread_mutex_lock(&lock->mutex) != 0) {
        fprintf(stderr, "kshim: spinlock taken twice\n");
        abort();
    }
}

void kshim_spin_unlock(spinlock_t* lock)
{
    if (pthread_mutex_unlock(&lock->mutex) != 0) {
        fprintf(stderr, "kshim: spinlock released but not held\n");
        abort();
    }
}

/* Probes by taking the mutex and giving it straight back, so the answer may be stale once
   returned. The holder itself also gets 1. */
int kshim_spin_is_locked(spinlock_t* lock)
{
    if (pthread_mutex_trylock(&lock->mutex) == 0) {
        pthread_mutex_unlock(&lock->mutex);
        return 0;
    }
    return 1;
}

void init_waitqueue_head(wait_queue_head_t* wq)
{
    pthread_condattr_t attr;
    pthread_mutex_init(&wq->mutex, NULL);
    pthread_condattr_init(&attr);
    /* The deadline in kshim_poll is a monotonic time, so the condition must measure against the
       same clock. */
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&wq->cond, &attr);
    pthread_condattr_destroy(&attr);
    wq->wakeups = 0;
    wq->waiters = 0;
}

void wake_up_interruptible(wait_queue_head_t* wq)
{
    pthread_mutex_lock(&wq->mutex);
    wq->wakeups++;
    pthread_cond_broadcast(&wq->cond);
    pthread_mutex_unlock(&wq->mutex);
}

unsigned long kshim_wakeups(wait_queue_head_t* wq)
{
    unsigned long n;
    pthread_mutex_lock(&wq->mutex);
    n = wq->wakeups;
    pthread_mutex_unlock(&wq->mutex);
    return n;
}

unsigned int kshim_waiters(wait_queue_head_t* wq)
{
    unsigned int n;
    pthread_mutex_lock(&wq->mutex);
    n = wq->waiters;
    pthread_mutex_unlock(&wq->mutex);
    return n;
}

unsigned int kshim_poll(wait_queue_head_t* wq, unsigned int (*poll_fn)(void* arg), void* arg, int timeout_ms)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
    /* tv_nsec must stay below one second: 1500 ms added at 0.7 s gives 1.2 s of nanoseconds, of
       which one second is carried. */
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        unsigned long seen;
        unsigned int mask;
        int rc = 0;

        /* Read before poll_fn runs: a wake-up during the ask changes the counter, and the wait
           loop below is then skipped. */
        pthread_mutex_lock(&wq->mutex);
        seen = wq->wakeups;
        pthread_mutex_unlock(&wq->mutex);
        mask = poll_fn(arg);
        if (mask)
            return mask;
        pthread_mutex_lock(&wq->mutex);
        wq->waiters++;
        while (wq->wakeups == seen && rc != ETIMEDOUT)
            rc = pthread_cond_timedwait(&wq->cond, &wq->mutex, &deadline);
        wq->waiters--;
        pthread_mutex_unlock(&wq->mutex);
        if (rc == ETIMEDOUT)
            return poll_fn(arg);
    }
}
