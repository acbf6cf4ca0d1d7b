/* Coherent DMA memory with fake bus addresses: ordinary memory behind addresses that are page aligned,
 * with a guard page between them and never reused, so a stale address stays foreign. */
#ifndef KSHIM_KSHIM_DMA_H
#define KSHIM_KSHIM_DMA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NULL when the test made the allocation fail; *dma is the buffer's bus address. */
void* kshim_dma_alloc(size_t size, uint64_t* dma);
void kshim_dma_free(void* cpu, uint64_t dma);
/* Buffers allocated and not freed. */
size_t kshim_dma_live(void);
/* The next n allocations fail. */
void kshim_dma_fail_next(unsigned int n);

#ifdef __cplusplus
}
#endif

#endif
