/* User copies that fault: ranges a test marks inaccessible fail whole, with nothing copied. */
#ifndef KSHIM_KSHIM_USER_H
#define KSHIM_KSHIM_USER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes not copied, as in the kernel. */
unsigned long copy_from_user(void* to, const void* from, unsigned long n);
unsigned long copy_to_user(void* to, const void* from, unsigned long n);
/* Whether the range is user memory the caller may read. */
int kshim_user_ok(const void* addr, unsigned long n);
#define access_ok(addr, size) kshim_user_ok((addr), (size))

/* A page of user address space that faults on every access. */
void* kshim_user_bad_page(void);
/* A read-only page: reads succeed, writes fault. */
void* kshim_user_readonly_page(void);
/* Counts of user copies, to show that a failing call touched nothing. */
unsigned long kshim_user_copies(void);

#ifdef __cplusplus
}
#endif

#endif
