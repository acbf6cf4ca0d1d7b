/*
 * Simulates user memory with two static pages that the copy functions compare a range against
 * before moving a byte. A refused range gives back n and leaves the copy counter alone.
 */
#include "kshim/kshim_user.h"

#include <stdatomic.h>
#include <stdint.h>
#include <string.h>

static _Alignas(4096) unsigned char bad_page[4096];
static _Alignas(4096) unsigned char readonly_page[4096];
static atomic_ulong copies;

static int overlaps(uintptr_t start, unsigned long n, const unsigned char* page)
{
    uintptr_t p = (uintptr_t)page;
    /* Both ranges are half open: one that starts at page + 4095 overlaps, one that starts at page
       + 4096 does not. */
    return start < p + 4096 && start + n > p;
}

int kshim_user_ok(const void* addr, unsigned long n)
{
    uintptr_t start = (uintptr_t)addr;
    /* The sum comes out below start when the range runs past the top of the address space. */
    if (addr == NULL || start + n < start)
        return 0;
    return !overlaps(start, n, bad_page);
}

static int writable(void* addr, unsigned long n)
{
    return kshim_user_ok(addr, n) && !overlaps((uintptr_t)addr, n, readonly_page);
}

unsigned long copy_from_user(void* to, const void* from, unsigned long n)
{
    if (!kshim_user_ok(from, n))
        return n;
    memcpy(to, from, n);
    atomic_fetch_add(&copies, 1);
    return 0;
}

unsigned long copy_to_user(void* to, const void* from, unsigned long n)
{
    if (!writable(to, n))
        return n;
    memcpy(to, from, n);
    atomic_fetch_add(&copies, 1);
    return 0;
}

void* kshim_user_bad_page(void)
{
    return bad_page;
}

void* kshim_user_readonly_page(void)
{
    return readonly_page;
}

unsigned long kshim_user_copies(void)
{
    return atomic_load(&copies);
}
