/* A register block as an array of 32-bit words with hooks, standing for an ioremapped window. Every
 * access is recorded in order, so a test can check a sequence or that nothing was programmed. */
#ifndef KSHIM_KSHIM_REGS_H
#define KSHIM_KSHIM_REGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KSHIM_REGS_WORDS 16

struct kshim_regs;

/* A write hook decides what the word becomes (kshim_regs_poke); without one the value is stored. */
typedef void (*kshim_write_hook)(struct kshim_regs* regs, unsigned int off, uint32_t value, void* ctx);
/* A read hook answers the value read; stored is the word as kept. */
typedef uint32_t (*kshim_read_hook)(struct kshim_regs* regs, unsigned int off, uint32_t stored, void* ctx);

struct kshim_access
{
    int write;
    unsigned int off;
    uint32_t value;
};

struct kshim_regs
{
    const char* name;
    uint32_t words[KSHIM_REGS_WORDS];
    kshim_write_hook on_write;
    kshim_read_hook on_read;
    void* ctx;
    struct kshim_access* log;
    size_t nlog;
    size_t caplog;
};

void kshim_regs_init(struct kshim_regs* regs, const char* name);
void kshim_regs_destroy(struct kshim_regs* regs);
/* The accesses of the code under test; off is in bytes and must be word aligned inside the block. */
uint32_t kshim_regs_read(struct kshim_regs* regs, unsigned int off);
void kshim_regs_write(struct kshim_regs* regs, unsigned int off, uint32_t value);
/* The simulated hardware's own view: no hooks, not recorded. */
uint32_t kshim_regs_peek(const struct kshim_regs* regs, unsigned int off);
void kshim_regs_poke(struct kshim_regs* regs, unsigned int off, uint32_t value);
void kshim_regs_clear_log(struct kshim_regs* regs);
/* Writes recorded at off, the last one in *last when there is one. */
size_t kshim_regs_writes(const struct kshim_regs* regs, unsigned int off, uint32_t* last);

#ifdef __cplusplus
}
#endif

#endif
