/* printk into a captured list of records, each with its kernel level. */
#ifndef KSHIM_KSHIM_LOG_H
#define KSHIM_KSHIM_LOG_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KERN_SOH "\001"
#define KERN_EMERG KERN_SOH "0"
#define KERN_ALERT KERN_SOH "1"
#define KERN_CRIT KERN_SOH "2"
#define KERN_ERR KERN_SOH "3"
#define KERN_WARNING KERN_SOH "4"
#define KERN_NOTICE KERN_SOH "5"
#define KERN_INFO KERN_SOH "6"
#define KERN_DEBUG KERN_SOH "7"
/* A record without a level prefix. */
#define KSHIM_LOGLEVEL_DEFAULT 4

__attribute__((format(printf, 1, 2))) int printk(const char* fmt, ...);
#define printk_ratelimited printk
#define pr_debug(fmt, ...) printk(KERN_DEBUG fmt, ##__VA_ARGS__)

size_t kshim_log_count(void);
/* Text and level of record i; NULL / -1 past the end. */
const char* kshim_log_text(size_t i);
int kshim_log_level(size_t i);
/* Index of the first record whose text equals text, or -1. */
long kshim_log_find(const char* text);
void kshim_log_clear(void);

#ifdef __cplusplus
}
#endif

#endif
