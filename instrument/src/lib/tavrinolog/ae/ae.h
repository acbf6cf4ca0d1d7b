#pragma once

// A small single-threaded event loop on epoll: file events (a descriptor readable or writable) and time
// events (a handler due after some milliseconds). The Redis client library's adapter for it registers
// its connection's socket here, so the functions keep their plain C names.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AE_OK 0
#define AE_ERR -1

#define AE_NONE 0
#define AE_READABLE 1
#define AE_WRITABLE 2

#define AE_FILE_EVENTS 1
#define AE_TIME_EVENTS 2
#define AE_ALL_EVENTS (AE_FILE_EVENTS | AE_TIME_EVENTS)
#define AE_DONT_WAIT 4

#define AE_NOMORE -1
#define AE_SETSIZE 10240

typedef struct EventLoopState aeEventLoop;

typedef void aeFileProc(aeEventLoop* loop, int fd, void* userData, int mask);
typedef int aeTimeProc(aeEventLoop* loop, long long id, void* userData);
typedef void aeEventFinalizerProc(aeEventLoop* loop, void* userData);
typedef void aeBeforeSleepProc(aeEventLoop* loop);

aeEventLoop* aeCreateEventLoop(void);
void aeDeleteEventLoop(aeEventLoop* loop);
void aeStop(aeEventLoop* loop);
int aeCreateFileEvent(aeEventLoop* loop, int fd, int mask, aeFileProc* handler, void* userData);
void aeDeleteFileEvent(aeEventLoop* loop, int fd, int mask);
long long aeCreateTimeEvent(aeEventLoop* loop, long long milliseconds, aeTimeProc* handler, void* userData,
                            aeEventFinalizerProc* finalizer);
int aeDeleteTimeEvent(aeEventLoop* loop, long long id);
int aeProcessEvents(aeEventLoop* loop, int flags);
int aeWait(int fd, int mask, long long milliseconds);
void aeMain(aeEventLoop* loop);
const char* aeGetApiName(void);
void aeSetBeforeSleepProc(aeEventLoop* loop, aeBeforeSleepProc* hook);

#ifdef __cplusplus
}
#endif
