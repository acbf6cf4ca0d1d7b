/*
 * Backs each DMA buffer with zeroed heap memory and draws its bus address from a counter. One
 * mutex guards the counter, the live count and the failures still to be dealt out.
 */
#include "kshim/kshim_dma.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static pthread_mutex_t dma_lock = PTHREAD_MUTEX_INITIALIZER;
/* Only grows. After a 5000-byte buffer at 0x10000000 the next one starts at 0x10003000: two pages
   and the guard. */
static uint64_t next_bus = 0x10000000u;
static size_t live;
static unsigned int failures;

void* kshim_dma_alloc(size_t size, uint64_t* dma)
{
    void* cpu = NULL;
    pthread_mutex_lock(&dma_lock);
    if (failures > 0) {
        failures--;
    } else {
        /* Size 0 still asks for a byte, since calloc(1, 0) may return NULL and look like a
           failure. */
        cpu = calloc(1, size ? size : 1);
        if (cpu) {
            *dma = next_bus;
            /* A guard page between buffers: one past the end is nobody's address. */
            next_bus += ((size + 4095) & ~(uint64_t)4095) + 4096;
            live++;
        }
    }
    pthread_mutex_unlock(&dma_lock);
    return cpu;
}

void kshim_dma_free(void* cpu, uint64_t dma)
{
    (void)dma;
    if (!cpu)
        return;
    pthread_mutex_lock(&dma_lock);
    if (live == 0) {
        fprintf(stderr, "kshim: DMA buffer freed twice\n");
        abort();
    }
    live--;
    pthread_mutex_unlock(&dma_lock);
    free(cpu);
}

size_t kshim_dma_live(void)
{
    size_t n;
    pthread_mutex_lock(&dma_lock);
    n = live;
    pthread_mutex_unlock(&dma_lock);
    return n;
}

void kshim_dma_fail_next(unsigned int n)
{
    pthread_mutex_lock(&dma_lock);
    failures = n;
    pthread_mutex_unlock(&dma_lock);
}
