/*
 * A single-threaded event loop on epoll that calls handlers for ready descriptors and due timers.
 * Registrations live in the loop object: descriptors in a table indexed by their number, timers in
 * an unsorted linked list. Each pass sleeps until a descriptor is ready or the nearest timer is
 * due, runs the descriptor handlers and then the timers. aeMain repeats such passes until a
 * handler calls aeStop. Handlers may add and remove registrations while they run, so the passes
 * look at the live state again after each call.
 */
#include "ae.h"

#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <new>

namespace {

// One slot per descriptor, with mask AE_NONE while it is free. The user data is shared by the read
// and the write handler.
struct FileEventSlot
{
    int mask;
    aeFileProc* readHandler;
    aeFileProc* writeHandler;
    void* userData;
};

struct ReadyEvent
{
    int fd;
    int mask;
};

// The due time is an absolute wall-clock time, so setting the system clock moves timers nearer or
// further away.
struct TimerEntry
{
    long long id;
    long seconds;
    long milliseconds;
    aeTimeProc* handler;
    aeEventFinalizerProc* finalizer;
    void* userData;
    TimerEntry* next;
};

struct EpollState
{
    int fd;
    epoll_event events[AE_SETSIZE];
};

void wallClockNow(long* seconds, long* milliseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    *seconds = now.tv_sec;
    *milliseconds = now.tv_usec / 1000;
}

// Carries at most one second, as both millisecond parts are below 1000: 10 s 900 ms plus 1250 ms
// is first 11 s 1150 ms, then 12 s 150 ms.
void addMillisecondsToNow(long long milliseconds, long* seconds, long* ms)
{
    long nowSeconds = 0;
    long nowMs = 0;
    wallClockNow(&nowSeconds, &nowMs);
    long whenSeconds = nowSeconds + static_cast<long>(milliseconds / 1000);
    long whenMs = nowMs + static_cast<long>(milliseconds % 1000);
    if (whenMs >= 1000) {
        whenSeconds += 1;
        whenMs -= 1000;
    }
    *seconds = whenSeconds;
    *ms = whenMs;
}

int epollEvents(int mask)
{
    int events = 0;
    if ((mask & AE_READABLE) != 0) {
        events |= EPOLLIN;
    }
    if ((mask & AE_WRITABLE) != 0) {
        events |= EPOLLOUT;
    }
    return events;
}

} // namespace

struct EventLoopState
{
    // The highest registered descriptor, or -1 when there is none; aeProcessEvents uses it to tell
    // whether there is anything to poll.
    int maxfd;
    long long timeEventNextId;
    FileEventSlot events[AE_SETSIZE];
    ReadyEvent fired[AE_SETSIZE];
    TimerEntry* timeEventHead;
    int stop;
    EpollState apidata;
    aeBeforeSleepProc* beforesleep;
};

extern "C" {

aeEventLoop* aeCreateEventLoop(void)
{
    // The non-throwing form lets an allocation failure reach callers of this C interface as null.
    // It leaves the fields unset, so those read before their first write are filled below.
    auto* loop = new (std::nothrow) EventLoopState;
    if (loop == nullptr) {
        return nullptr;
    }
    loop->maxfd = -1;
    loop->timeEventNextId = 0;
    loop->timeEventHead = nullptr;
    loop->stop = 0;
    loop->beforesleep = nullptr;
    for (FileEventSlot& slot : loop->events) {
        slot = FileEventSlot{AE_NONE, nullptr, nullptr, nullptr};
    }
    // Linux ignores the size given here but requires it to be positive.
    loop->apidata.fd = epoll_create(1024);
    if (loop->apidata.fd == -1) {
        delete loop;
        return nullptr;
    }
    return loop;
}

// Closes the epoll descriptor alone; the descriptors registered with the loop remain open and
// belong to their owners.
void aeDeleteEventLoop(aeEventLoop* loop)
{
    ::close(loop->apidata.fd);
    // Timers still registered are freed without their finalizers.
    TimerEntry* entry = loop->timeEventHead;
    while (entry != nullptr) {
        TimerEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    delete loop;
}

// Takes effect when aeMain tests the flag, after the current pass has run its remaining handlers.
void aeStop(aeEventLoop* loop)
{
    loop->stop = 1;
}

// Adds to what the descriptor already waits for: registering write after read leaves both active.
// The user data is replaced for both directions, so the last registration decides it.
int aeCreateFileEvent(aeEventLoop* loop, int fd, int mask, aeFileProc* handler, void* userData)
{
    if (fd < 0 || fd >= AE_SETSIZE) {
        return AE_ERR;
    }
    FileEventSlot& slot = loop->events[fd];
    epoll_event ee{};
    // epoll replaces the whole event set on a change, so the old mask is merged in. The slot
    // itself changes only after epoll_ctl has succeeded, which keeps table and kernel in step on
    // failure.
    ee.events = static_cast<uint32_t>(epollEvents(slot.mask | mask));
    ee.data.fd = fd;
    const int op = slot.mask == AE_NONE ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (epoll_ctl(loop->apidata.fd, op, fd, &ee) == -1) {
        return AE_ERR;
    }
    slot.mask |= mask;
    if ((mask & AE_READABLE) != 0) {
        slot.readHandler = handler;
    }
    if ((mask & AE_WRITABLE) != 0) {
        slot.writeHandler = handler;
    }
    slot.userData = userData;
    if (fd > loop->maxfd) {
        loop->maxfd = fd;
    }
    return AE_OK;
}

void aeDeleteFileEvent(aeEventLoop* loop, int fd, int mask)
{
    if (fd < 0 || fd >= AE_SETSIZE) {
        return;
    }
    FileEventSlot& slot = loop->events[fd];
    if (slot.mask == AE_NONE) {
        return;
    }
    slot.mask &= ~mask;
    // When the highest descriptor becomes free, the next lower one in use takes its place: with 5
    // and 9 registered, removing 9 gives 5, and then removing 5 gives -1.
    if (fd == loop->maxfd && slot.mask == AE_NONE) {
        int j = loop->maxfd - 1;
        while (j >= 0 && loop->events[j].mask == AE_NONE) {
            --j;
        }
        loop->maxfd = j;
    }
    epoll_event ee{};
    ee.events = static_cast<uint32_t>(epollEvents(slot.mask));
    ee.data.fd = fd;
    // A descriptor already closed is gone from epoll anyway; the failure has nothing to undo.
    epoll_ctl(loop->apidata.fd, slot.mask != AE_NONE ? EPOLL_CTL_MOD : EPOLL_CTL_DEL, fd, &ee);
}

// The new timer goes to the head of the list. The returned id is what aeDeleteTimeEvent expects;
// ids count up from 0 and are not reused by later timers.
long long aeCreateTimeEvent(aeEventLoop* loop, long long milliseconds, aeTimeProc* handler, void* userData,
                            aeEventFinalizerProc* finalizer)
{
    auto* entry = new (std::nothrow) TimerEntry;
    if (entry == nullptr) {
        return AE_ERR;
    }
    entry->id = loop->timeEventNextId++;
    addMillisecondsToNow(milliseconds, &entry->seconds, &entry->milliseconds);
    entry->handler = handler;
    entry->finalizer = finalizer;
    entry->userData = userData;
    entry->next = loop->timeEventHead;
    loop->timeEventHead = entry;
    return entry->id;
}

int aeDeleteTimeEvent(aeEventLoop* loop, long long id)
{
    TimerEntry* previous = nullptr;
    for (TimerEntry* entry = loop->timeEventHead; entry != nullptr; previous = entry, entry = entry->next) {
        if (entry->id != id) {
            continue;
        }
        if (previous == nullptr) {
            loop->timeEventHead = entry->next;
        } else {
            previous->next = entry->next;
        }
        // The entry is already out of the list when its finalizer runs, so the finalizer can
        // change the list, and the user data is released before the entry is freed.
        if (entry->finalizer != nullptr) {
            entry->finalizer(loop, entry->userData);
        }
        delete entry;
        return AE_OK;
    }
    return AE_ERR;
}

// The list is not sorted, so each search reads all of it. Null means that there are no timers.
static const TimerEntry* nearestTimer(aeEventLoop* loop)
{
    const TimerEntry* nearest = nullptr;
    for (const TimerEntry* entry = loop->timeEventHead; entry != nullptr; entry = entry->next) {
        if (nearest == nullptr || entry->seconds < nearest->seconds ||
            (entry->seconds == nearest->seconds && entry->milliseconds < nearest->milliseconds)) {
            nearest = entry;
        }
    }
    return nearest;
}

static int processTimeEvents(aeEventLoop* loop)
{
    int processed = 0;
    // Timers that handlers create during this pass get higher ids and wait for the next one;
    // otherwise a handler that keeps adding due timers could hold the pass forever.
    const long long maxId = loop->timeEventNextId - 1;
    TimerEntry* entry = loop->timeEventHead;
    while (entry != nullptr) {
        if (entry->id > maxId) {
            entry = entry->next;
            continue;
        }
        long nowSeconds = 0;
        long nowMs = 0;
        wallClockNow(&nowSeconds, &nowMs);
        if (nowSeconds > entry->seconds || (nowSeconds == entry->seconds && nowMs >= entry->milliseconds)) {
            // The id is copied because the handler may delete its own timer, after which entry
            // must not be read.
            const long long id = entry->id;
            // The handler answers the milliseconds until its next run, counted from its return, or
            // AE_NOMORE to have the timer removed and finalized.
            const int again = entry->handler(loop, id, entry->userData);
            ++processed;
            if (again == AE_NOMORE) {
                aeDeleteTimeEvent(loop, id);
            } else {
                // The handler may have deleted its own entry: look it up again by id.
                for (TimerEntry* e = loop->timeEventHead; e != nullptr; e = e->next) {
                    if (e->id == id) {
                        addMillisecondsToNow(again, &e->seconds, &e->milliseconds);
                        break;
                    }
                }
            }
            // The handler may have freed any entry, including the next one, so the walk starts
            // again at the head.
            entry = loop->timeEventHead;
        } else {
            entry = entry->next;
        }
    }
    return processed;
}

// Runs one pass and returns the number of ready descriptors plus timers run. Without either event
// flag it returns at once.
int aeProcessEvents(aeEventLoop* loop, int flags)
{
    if ((flags & AE_TIME_EVENTS) == 0 && (flags & AE_FILE_EVENTS) == 0) {
        return 0;
    }
    int processed = 0;
    const bool dontWait = (flags & AE_DONT_WAIT) != 0;
    // Even with no descriptor registered, epoll_wait is used as the sleep until the nearest timer.
    if (loop->maxfd != -1 || ((flags & AE_TIME_EVENTS) != 0 && !dontWait)) {
        int timeoutMs = -1;
        const TimerEntry* nearest = nullptr;
        if ((flags & AE_TIME_EVENTS) != 0 && !dontWait) {
            nearest = nearestTimer(loop);
        }
        if (nearest != nullptr) {
            long nowSeconds = 0;
            long nowMs = 0;
            wallClockNow(&nowSeconds, &nowMs);
            // A timer due at 12 s 100 ms, seen at 11 s 900 ms, gives 1000 - 800 = 200 ms. An
            // overdue one gives 0, and a very distant one is capped at what epoll_wait can take.
            const long long wait = (static_cast<long long>(nearest->seconds) - nowSeconds) * 1000 +
                                   (nearest->milliseconds - nowMs);
            timeoutMs = wait > 0 ? static_cast<int>(wait < INT_MAX ? wait : INT_MAX) : 0;
        } else {
            // With no timer to wait for, -1 sleeps until a descriptor is ready, while AE_DONT_WAIT
            // only polls.
            timeoutMs = dontWait ? 0 : -1;
        }
        const int count = epoll_wait(loop->apidata.fd, loop->apidata.events, AE_SETSIZE, timeoutMs);
        // A failed wait, for instance one interrupted by a signal, counts as no ready descriptors,
        // and the timers still get their turn.
        const int ready = count > 0 ? count : 0;
        for (int j = 0; j < ready; ++j) {
            const epoll_event& e = loop->apidata.events[j];
            int mask = 0;
            if ((e.events & EPOLLIN) != 0) {
                mask |= AE_READABLE;
            }
            if ((e.events & EPOLLOUT) != 0) {
                mask |= AE_WRITABLE;
            }
            loop->fired[j].fd = e.data.fd;
            loop->fired[j].mask = mask;
        }
        for (int j = 0; j < ready; ++j) {
            const int fd = loop->fired[j].fd;
            const int mask = loop->fired[j].mask;
            FileEventSlot& slot = loop->events[fd];
            bool readRan = false;
            // The slot's current mask is tested together with the reported one, because an earlier
            // handler of this pass may have removed this registration.
            if ((slot.mask & mask & AE_READABLE) != 0) {
                readRan = true;
                slot.readHandler(loop, fd, slot.userData, mask);
            }
            if ((slot.mask & mask & AE_WRITABLE) != 0) {
                // One function registered for both directions runs once per descriptor: it has
                // already received the full mask in the read call.
                if (!readRan || slot.writeHandler != slot.readHandler) {
                    slot.writeHandler(loop, fd, slot.userData, mask);
                }
            }
            ++processed;
        }
    }
    if ((flags & AE_TIME_EVENTS) != 0) {
        processed += processTimeEvents(loop);
    }
    return processed;
}

// Waits for a single descriptor with select, without a loop. Returns the ready directions as a
// mask, 0 on timeout and -1 on error. The descriptor must be below FD_SETSIZE, the capacity of an
// fd_set.
int aeWait(int fd, int mask, long long milliseconds)
{
    fd_set readSet;
    fd_set writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    if ((mask & AE_READABLE) != 0) {
        FD_SET(fd, &readSet);
    }
    if ((mask & AE_WRITABLE) != 0) {
        FD_SET(fd, &writeSet);
    }
    timeval timeout{};
    // select takes seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeout.tv_sec = static_cast<time_t>(milliseconds / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    const int result = ::select(fd + 1, &readSet, &writeSet, nullptr, &timeout);
    if (result <= 0) {
        return result;
    }
    int ready = 0;
    if (FD_ISSET(fd, &readSet)) {
        ready |= AE_READABLE;
    }
    if (FD_ISSET(fd, &writeSet)) {
        ready |= AE_WRITABLE;
    }
    return ready;
}

void aeMain(aeEventLoop* loop)
{
    // Clearing the flag lets a stopped loop be run again; it also means that an aeStop made before
    // this call has no effect.
    loop->stop = 0;
    while (loop->stop == 0) {
        if (loop->beforesleep != nullptr) {
            loop->beforesleep(loop);
        }
        aeProcessEvents(loop, AE_ALL_EVENTS);
    }
}

const char* aeGetApiName(void)
{
    return "epoll";
}

// The hook runs in aeMain before each pass, not when aeProcessEvents is called directly. A null
// hook removes it.
void aeSetBeforeSleepProc(aeEventLoop* loop, aeBeforeSleepProc* hook)
{
    loop->beforesleep = hook;
}

} // extern "C"
