/*
 * These tests run the event loop against real descriptors, short timers and the asynchronous Redis
 * client. Handlers are lambdas without captures, as the C interface requires, so they leave their
 * results in a struct passed as user data, and the test compares these after a pass. Most tests
 * drive single passes with AE_DONT_WAIT to get a fixed number of steps; those that use aeMain need
 * a handler that calls aeStop, or they would not return.
 */
#include <ae.h>
#include <hiredis/adapters/ae.h>
#include <hiredis/async.h>

#include "RedisSuite.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Owns the loop for one test, so that it is also deleted when an assertion leaves the test early.
struct Loop
{
    Loop() : loop(aeCreateEventLoop()) {}
    ~Loop() { aeDeleteEventLoop(loop); }
    aeEventLoop* loop;
};

// Two connected stream sockets: a byte written to fds[1] makes fds[0] readable, while fds[0] is
// writable as long as its send buffer has room.
struct SocketPair
{
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds); }
    ~SocketPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2];
};

// What the handlers record. The test passes its address as user data, since handlers cannot
// capture it.
struct Trace
{
    std::vector<std::string> events;
    int repeats = 0;
    int finalized = 0;
    // Id of the timer that another handler is to delete; -1 stands for none.
    long long other = -1;
    aeEventLoop* loop = nullptr;
};

TEST(EventLoop, Basics)
{
    Loop l;
    ASSERT_NE(nullptr, l.loop);
    EXPECT_STREQ("epoll", aeGetApiName());
    // Descriptors must be below AE_SETSIZE, so 10239 is the largest that fits and 10240 is
    // refused.
    EXPECT_EQ(AE_ERR, aeCreateFileEvent(l.loop, AE_SETSIZE, AE_READABLE, nullptr, nullptr));
    EXPECT_EQ(0, aeProcessEvents(l.loop, AE_DONT_WAIT));
    EXPECT_EQ(AE_ERR, aeDeleteTimeEvent(l.loop, 12345));
    // Deleting has no result to check: a descriptor out of range and one that was not registered
    // must both simply be ignored.
    aeDeleteFileEvent(l.loop, AE_SETSIZE, AE_READABLE);
    aeDeleteFileEvent(l.loop, 3, AE_READABLE);
}

TEST(EventLoop, FileEventsCallTheirHandlers)
{
    Loop l;
    SocketPair pair;
    Trace trace;
    auto onRead = [](aeEventLoop*, int fd, void* data, int mask) {
        char c = 0;
        ::read(fd, &c, 1);
        static_cast<Trace*>(data)->events.push_back(std::string("read ") + c + " mask " +
                                                    std::to_string(mask));
    };
    auto onWrite = [](aeEventLoop*, int, void* data, int) {
        static_cast<Trace*>(data)->events.push_back("write");
    };
    ASSERT_EQ(AE_OK, aeCreateFileEvent(l.loop, pair.fds[0], AE_READABLE, onRead, &trace));
    // A second registration adds its direction to the first and keeps the read handler, so each
    // direction has its own function.
    ASSERT_EQ(AE_OK, aeCreateFileEvent(l.loop, pair.fds[0], AE_WRITABLE, onWrite, &trace));
    ::write(pair.fds[1], "x", 1);
    // The result counts descriptors, not handler calls: one descriptor, two calls. The read
    // handler runs first and sees both ready bits, 1 + 2 = 3.
    EXPECT_EQ(1, aeProcessEvents(l.loop, AE_FILE_EVENTS | AE_DONT_WAIT));
    EXPECT_EQ((std::vector<std::string>{"read x mask 3", "write"}), trace.events);

    // Without the writable bit only reads are reported; without any bit nothing.
    trace.events.clear();
    aeDeleteFileEvent(l.loop, pair.fds[0], AE_WRITABLE);
    EXPECT_EQ(0, aeProcessEvents(l.loop, AE_FILE_EVENTS | AE_DONT_WAIT));
    ::write(pair.fds[1], "y", 1);
    EXPECT_EQ(1, aeProcessEvents(l.loop, AE_FILE_EVENTS | AE_DONT_WAIT));
    EXPECT_EQ((std::vector<std::string>{"read y mask 1"}), trace.events);
    aeDeleteFileEvent(l.loop, pair.fds[0], AE_READABLE);
    ::write(pair.fds[1], "z", 1);
    // The byte z is left unread here, and the waits below depend on it.
    EXPECT_EQ(0, aeProcessEvents(l.loop, AE_ALL_EVENTS | AE_DONT_WAIT));

    // aeWait takes no loop, so it works on the descriptor although its events have been deleted.
    EXPECT_EQ(AE_READABLE, aeWait(pair.fds[0], AE_READABLE, 1000));
    EXPECT_EQ(AE_WRITABLE, aeWait(pair.fds[0], AE_WRITABLE, 1000));
    // Once z is read nothing is left, and the next wait runs into its 10 ms limit and answers 0.
    char drain = 0;
    ::read(pair.fds[0], &drain, 1);
    EXPECT_EQ(0, aeWait(pair.fds[0], AE_READABLE, 10));
}

TEST(EventLoop, OneHandlerForBothRunsOncePerPass)
{
    Loop l;
    SocketPair pair;
    Trace trace;
    // The socket is blocking and holds a single byte, so a second call in the same pass would not
    // just add an entry but hang in read.
    auto both = [](aeEventLoop*, int fd, void* data, int) {
        char c = 0;
        ::read(fd, &c, 1);
        static_cast<Trace*>(data)->events.push_back("both");
    };
    ASSERT_EQ(AE_OK, aeCreateFileEvent(l.loop, pair.fds[0], AE_READABLE | AE_WRITABLE, both, &trace));
    ::write(pair.fds[1], "x", 1);
    aeProcessEvents(l.loop, AE_FILE_EVENTS | AE_DONT_WAIT);
    EXPECT_EQ(std::vector<std::string>{"both"}, trace.events);
}

TEST(EventLoop, TimersRunInDueOrderRepeatAndFinalizeOnce)
{
    Loop l;
    Trace trace;
    auto once = [](aeEventLoop*, long long, void* data) {
        static_cast<Trace*>(data)->events.push_back("once");
        return AE_NOMORE;
    };
    auto later = [](aeEventLoop*, long long, void* data) {
        static_cast<Trace*>(data)->events.push_back("later");
        return AE_NOMORE;
    };
    // The return value decides what follows: 10 makes the timer due again in 10 ms, AE_NOMORE ends
    // it. The third tick also stops the loop, which lets aeMain return.
    auto repeating = [](aeEventLoop* loop, long long, void* data) {
        auto* t = static_cast<Trace*>(data);
        t->events.push_back("tick");
        if (++t->repeats == 3) {
            aeStop(loop);
            return AE_NOMORE;
        }
        return 10;
    };
    auto finalizer = [](aeEventLoop*, void* data) { ++static_cast<Trace*>(data)->finalized; };
    // Due after a minute, far beyond the run, so it must neither run nor keep aeMain from
    // stopping.
    aeCreateTimeEvent(l.loop, 60000, later, &trace, finalizer);
    // Made before the earlier timer: a pass that finds both due (a thread held up past 10 ms) runs the
    // newest first, so the order holds either way.
    aeCreateTimeEvent(l.loop, 10, repeating, &trace, finalizer);
    aeCreateTimeEvent(l.loop, 1, once, &trace, finalizer);
    aeMain(l.loop);
    ASSERT_GE(trace.events.size(), 4u);
    EXPECT_EQ("once", trace.events[0]);
    EXPECT_EQ(3, std::count(trace.events.begin(), trace.events.end(), "tick"));
    // The finished timers, once and repeating, are finalized one time each, and three ticks do not
    // count as three. The one-minute timer is still pending at this point.
    EXPECT_EQ(2, trace.finalized);
    EXPECT_EQ(4u, trace.events.size());
}

TEST(EventLoop, HandlersMayCreateAndDeleteTimers)
{
    Loop l;
    Trace trace;
    trace.loop = l.loop;
    auto victim = [](aeEventLoop*, long long, void* data) {
        static_cast<Trace*>(data)->events.push_back("victim");
        return AE_NOMORE;
    };
    // Removes a timer that is due in the same pass and then itself. The return value 0 would
    // normally make it due again at once, so the deletion has to win over it.
    auto killer = [](aeEventLoop* loop, long long id, void* data) {
        auto* t = static_cast<Trace*>(data);
        t->events.push_back("killer");
        aeDeleteTimeEvent(loop, t->other);
        aeDeleteTimeEvent(loop, id);
        t->other = -1;
        return 0;
    };
    auto spawner = [](aeEventLoop* loop, long long, void* data) {
        auto* t = static_cast<Trace*>(data);
        t->events.push_back("spawner");
        aeCreateTimeEvent(
            loop, 0,
            [](aeEventLoop*, long long, void* d) {
                static_cast<Trace*>(d)->events.push_back("child");
                return AE_NOMORE;
            },
            t, nullptr);
        return AE_NOMORE;
    };
    auto finalizer = [](aeEventLoop*, void* data) { ++static_cast<Trace*>(data)->finalized; };
    trace.other = aeCreateTimeEvent(l.loop, 0, victim, &trace, finalizer);
    aeCreateTimeEvent(l.loop, 0, killer, &trace, finalizer);
    aeCreateTimeEvent(l.loop, 0, spawner, &trace, nullptr);
    aeProcessEvents(l.loop, AE_TIME_EVENTS | AE_DONT_WAIT);
    // Newest first: the spawner, then the killer, which removes the victim and itself.
    EXPECT_EQ((std::vector<std::string>{"spawner", "killer"}), trace.events);
    // The victim is finalized although it never ran, and so is the killer. The spawner and its
    // child have no finalizer.
    EXPECT_EQ(2, trace.finalized);
    // A timer created in a handler runs in the next pass, not in the one that created it.
    aeProcessEvents(l.loop, AE_TIME_EVENTS | AE_DONT_WAIT);
    EXPECT_EQ((std::vector<std::string>{"spawner", "killer", "child"}), trace.events);
}

class EventLoopRedis : public RedisSuite
{
};

// State shared by the callbacks through the context's data pointer; it must outlive the run of the
// loop.
struct AsyncRun
{
    aeEventLoop* loop;
    std::string value;
    bool connected = false;
};

TEST_F(EventLoopRedis, DrivesTheRedisAsyncClient)
{
    Loop l;
    redisAsyncContext* context = redisAsyncConnectUnix(socket().c_str());
    ASSERT_NE(nullptr, context);
    ASSERT_EQ(0, context->err);
    AsyncRun run{l.loop, "", false};
    context->data = &run;
    // The adapter must be attached before the connect callback is set, because hiredis then asks
    // for a write event to notice the connection, and that needs the adapter's functions.
    ASSERT_EQ(REDIS_OK, redisAeAttach(l.loop, context));
    redisAsyncSetConnectCallback(context, [](const redisAsyncContext* c, int status) {
        static_cast<AsyncRun*>(c->data)->connected = status == REDIS_OK;
    });
    redisAsyncCommand(context, nullptr, nullptr, "SET %s %s", "aekey", "aevalue");
    // Replies arrive in the order of the commands, so this callback runs after SET is done. It
    // stops the loop even for a null reply, which hiredis passes when the connection fails;
    // otherwise aeMain would go on.
    redisAsyncCommand(
        context,
        [](redisAsyncContext* c, void* reply, void*) {
            auto* r = static_cast<redisReply*>(reply);
            auto* runState = static_cast<AsyncRun*>(c->data);
            if (r != nullptr && r->type == REDIS_REPLY_STRING) {
                runState->value = r->str;
            }
            aeStop(runState->loop);
        },
        nullptr, "GET %s", "aekey");
    aeMain(l.loop);
    EXPECT_TRUE(run.connected);
    EXPECT_EQ("aevalue", run.value);
    // Freed while the loop still exists, since the adapter removes its events from the loop during
    // cleanup.
    redisAsyncFree(context);
    EXPECT_EQ("aevalue", m_client.text("GET aekey"));
}

} // namespace
