/*
 * Models a block of 32-bit registers and logs every read and write made through it. Hooks can
 * replace the value read or take over a write, which lets a test imitate hardware. Peek and poke
 * reach the same words without log or hooks.
 */
#include "kshim/kshim_regs.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned int word_index(const struct kshim_regs* regs, unsigned int off)
{
    /* In the kernel this is an access through a window not (or no longer) mapped: an oops. */
    if (!regs) {
        fprintf(stderr, "kshim: register access at 0x%x through an unmapped window\n", off);
        abort();
    }
    /* Offsets are in bytes: 0x08 gives word 2, while 0x06 aborts as unaligned. */
    if (off % 4 != 0 || off / 4 >= KSHIM_REGS_WORDS) {
        fprintf(stderr, "kshim: access to %s at 0x%x outside the block\n", regs->name, off);
        abort();
    }
    return off / 4;
}

static void record(struct kshim_regs* regs, int write, unsigned int off, uint32_t value)
{
    /* Room grows from 256 to 512 and so on; realloc of the initial NULL log acts as malloc. */
    if (regs->nlog == regs->caplog) {
        size_t cap = regs->caplog ? regs->caplog * 2 : 256;
        struct kshim_access* grown = realloc(regs->log, cap * sizeof(*grown));
        if (!grown)
            abort();
        regs->log = grown;
        regs->caplog = cap;
    }
    regs->log[regs->nlog].write = write;
    regs->log[regs->nlog].off = off;
    regs->log[regs->nlog].value = value;
    regs->nlog++;
}

void kshim_regs_init(struct kshim_regs* regs, const char* name)
{
    memset(regs, 0, sizeof(*regs));
    regs->name = name;
}

void kshim_regs_destroy(struct kshim_regs* regs)
{
    free(regs->log);
    regs->log = NULL;
    regs->nlog = regs->caplog = 0;
}

uint32_t kshim_regs_read(struct kshim_regs* regs, unsigned int off)
{
    unsigned int i = word_index(regs, off);
    uint32_t value = regs->words[i];
    /* The hook's result is logged and returned, but the stored word stays as it was. */
    if (regs->on_read)
        value = regs->on_read(regs, off, value, regs->ctx);
    record(regs, 0, off, value);
    return value;
}

void kshim_regs_write(struct kshim_regs* regs, unsigned int off, uint32_t value)
{
    unsigned int i = word_index(regs, off);
    /* Logged before the hook runs, so accesses the hook makes itself follow this one in the log. */
    record(regs, 1, off, value);
    /* With a hook the word is not stored; the hook must poke it if it is to be kept. */
    if (regs->on_write)
        regs->on_write(regs, off, value, regs->ctx);
    else
        regs->words[i] = value;
}

uint32_t kshim_regs_peek(const struct kshim_regs* regs, unsigned int off)
{
    return regs->words[word_index(regs, off)];
}

void kshim_regs_poke(struct kshim_regs* regs, unsigned int off, uint32_t value)
{
    regs->words[word_index(regs, off)] = value;
}

void kshim_regs_clear_log(struct kshim_regs* regs)
{
    regs->nlog = 0;
}

/* Writes of 1 and then 5 to off return 2 with *last at 5. Without a write, *last is left
   untouched. */
size_t kshim_regs_writes(const struct kshim_regs* regs, unsigned int off, uint32_t* last)
{
    size_t n = 0;
    size_t i;
    for (i = 0; i < regs->nlog; i++) {
        if (regs->log[i].write && regs->log[i].off == off) {
            n++;
            if (last)
                *last = regs->log[i].value;
        }
    }
    return n;
}
