/*
 * Keeps what printk formats in a growing array that tests query by index or exact text, under one
 * lock. The array owns the texts until kshim_log_clear. The macro must come before the headers so
 * that vasprintf is declared.
 */
#define _GNU_SOURCE
#include "kshim/kshim_log.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct kshim_record
{
    int level;
    char* text;
};

static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
static struct kshim_record* records;
static size_t nrecords;
static size_t caprecords;

int printk(const char* fmt, ...)
{
    int level = KSHIM_LOGLEVEL_DEFAULT;
    char* text = NULL;
    va_list args;
    int n;

    /* KERN_ERR "x" arrives as the bytes 1, '3', 'x': level 3, and the text starts at x. */
    if (fmt[0] == KERN_SOH[0] && fmt[1] >= '0' && fmt[1] <= '7') {
        level = fmt[1] - '0';
        fmt += 2;
    }
    va_start(args, fmt);
    n = vasprintf(&text, fmt, args);
    va_end(args);
    /* After a failed vasprintf the text pointer is not usable, so it is not freed. */
    if (n < 0)
        return 0;
    pthread_mutex_lock(&log_lock);
    if (nrecords == caprecords) {
        size_t cap = caprecords ? caprecords * 2 : 64;
        /* Kept apart from records so that the old array survives a failed realloc. */
        struct kshim_record* grown = realloc(records, cap * sizeof(*records));
        if (!grown) {
            pthread_mutex_unlock(&log_lock);
            free(text);
            return 0;
        }
        records = grown;
        caprecords = cap;
    }
    records[nrecords].level = level;
    records[nrecords].text = text;
    nrecords++;
    pthread_mutex_unlock(&log_lock);
    return n;
}

size_t kshim_log_count(void)
{
    size_t n;
    pthread_mutex_lock(&log_lock);
    n = nrecords;
    pthread_mutex_unlock(&log_lock);
    return n;
}

/* The pointer stays valid until kshim_log_clear; growth moves the records, not their texts. */
const char* kshim_log_text(size_t i)
{
    const char* text = NULL;
    pthread_mutex_lock(&log_lock);
    if (i < nrecords)
        text = records[i].text;
    pthread_mutex_unlock(&log_lock);
    return text;
}

int kshim_log_level(size_t i)
{
    int level = -1;
    pthread_mutex_lock(&log_lock);
    if (i < nrecords)
        level = records[i].level;
    pthread_mutex_unlock(&log_lock);
    return level;
}

long kshim_log_find(const char* text)
{
    long found = -1;
    size_t i;
    pthread_mutex_lock(&log_lock);
    for (i = 0; i < nrecords && found < 0; i++)
        if (strcmp(records[i].text, text) == 0)
            found = (long)i;
    pthread_mutex_unlock(&log_lock);
    return found;
}

void kshim_log_clear(void)
{
    size_t i;
    pthread_mutex_lock(&log_lock);
    for (i = 0; i < nrecords; i++)
        free(records[i].text);
    /* The array and its capacity stay for the next records. */
    nrecords = 0;
    pthread_mutex_unlock(&log_lock);
}
