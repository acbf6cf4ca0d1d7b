/*
 * Holds simulated time in atomics: delays are summed instead of slept, and the clock stands still
 * between calls of kshim_clock_set, starting at zero as static storage does.
 */
#include "kshim/kshim_time.h"

#include <stdatomic.h>

static atomic_ullong delayed;
static atomic_uint clock_sec;
static atomic_uint clock_nsec;

void udelay(unsigned long usecs)
{
    atomic_fetch_add(&delayed, usecs);
}

unsigned long long kshim_udelay_total(void)
{
    return atomic_load(&delayed);
}

void kshim_udelay_reset(void)
{
    atomic_store(&delayed, 0);
}

void kshim_clock_set(uint32_t sec, uint32_t nsec)
{
    atomic_store(&clock_sec, sec);
    atomic_store(&clock_nsec, nsec);
}

void kshim_clock_get(uint32_t* sec, uint32_t* nsec)
{
    *sec = atomic_load(&clock_sec);
    *nsec = atomic_load(&clock_nsec);
}
