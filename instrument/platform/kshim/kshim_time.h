/* Delays and the monotonic clock: udelay only counts, the clock is set by the test. */
#ifndef KSHIM_KSHIM_TIME_H
#define KSHIM_KSHIM_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void udelay(unsigned long usecs);
/* Microseconds the code under test has delayed since the last reset. */
unsigned long long kshim_udelay_total(void);
void kshim_udelay_reset(void);

void kshim_clock_set(uint32_t sec, uint32_t nsec);
void kshim_clock_get(uint32_t* sec, uint32_t* nsec);

#ifdef __cplusplus
}
#endif

#endif
