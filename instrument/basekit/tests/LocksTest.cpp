/*
 * Exercises the locking classes: recursive mutex, counting semaphore, event, reader-writer lock
 * and a decorator that logs. Where a lock must be shown as held, the attempt often comes from a
 * second thread, because a recursive mutex would let its owner in again. Timeouts are in two
 * styles, a result from tryWait and waitNoException or a LockingExceptionC from wait, and
 * lockingCode turns the latter into a number. Tests with waiting threads hold whichever side runs
 * first.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Dbg/BSS_DBG_DbgLogFile.h"
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_Event.h"
#include "Bss/Bss_Tsk/BSS_TSK_LockingException.h"
#include "Bss/Bss_Tsk/BSS_TSK_LoggingLockDecorator.h"
#include "Bss/Bss_Tsk/BSS_TSK_Mutex.h"
#include "Bss/Bss_Tsk/BSS_TSK_ReaderWriterLock.h"
#include "Bss/Bss_Tsk/BSS_TSK_Semaphore.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <thread>

using testsupport::CaptureScope;
using namespace BSS::TSK;

namespace {

// Returns 0 when the call does not throw, so a test can compare success and failure alike.
// Exceptions of other types pass through.
int lockingCode(const std::function<void()>& call)
{
    try {
        call();
    } catch (const LockingExceptionC& e) {
        return e.getCode();
    }
    return 0;
}

} // namespace

TEST(Mutex, IsRecursiveAndFreeAfterMatchingReleases)
{
    MutexC mutex;
    EXPECT_EQ(mutex.acquire(), 0);
    EXPECT_EQ(mutex.acquire(), 0);
    // A successful tryLock counts as one more acquisition, so three releases are needed before
    // another thread can get in.
    EXPECT_TRUE(mutex.tryLock());
    mutex.release();
    EXPECT_EQ(mutex.release(), 0);
    EXPECT_EQ(mutex.release(), 0);
    bool takenElsewhere = false;
    std::thread other([&] {
        takenElsewhere = mutex.tryLock();
        if (takenElsewhere) {
            mutex.release();
        }
    });
    other.join();
    EXPECT_TRUE(takenElsewhere);
}

TEST(Mutex, IsExclusiveBetweenThreads)
{
    MutexC mutex;
    mutex.acquire();
    bool taken = true;
    std::thread other([&] { taken = mutex.tryLock(); });
    other.join();
    EXPECT_FALSE(taken);
    mutex.release();
}

TEST(Semaphore, SignalsBeyondTheMaximumAreLost)
{
    SemaphoreC one(1, 0);
    EXPECT_FALSE(one.tryWait(0));
    one.signal();
    one.signal();
    EXPECT_TRUE(one.tryWait(0));
    EXPECT_FALSE(one.tryWait(0));

    // One initial token and three signals would make four, but the maximum of three caps them, so
    // the fourth wait fails.
    SemaphoreC three(3, 1);
    three.signal();
    three.signal();
    three.signal();
    EXPECT_TRUE(three.tryWait(0));
    EXPECT_TRUE(three.tryWait(0));
    EXPECT_TRUE(three.tryWait(0));
    EXPECT_FALSE(three.tryWait(0));
}

TEST(Semaphore, MoreInitialTokensThanMaximumAsserts)
{
    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    // The assertion only reports: the semaphore still starts with both tokens, and both can be
    // taken below.
    SemaphoreC semaphore(1, 2);
    ASSERT_EQ(capture.consumer().lines().size(), 1u);
    EXPECT_NE(capture.consumer().lines()[0].find("initiallyAvailableTokens <= maxAvailableTokens"),
              std::string::npos);
    semaphore.signal(); // lost: already above the maximum
    EXPECT_TRUE(semaphore.tryWait(0));
    EXPECT_TRUE(semaphore.tryWait(0));
    EXPECT_FALSE(semaphore.tryWait(0));
}

TEST(Semaphore, WaitTimesOutWithLockingException)
{
    SemaphoreC semaphore(1, 0);
    EXPECT_EQ(lockingCode([&] { semaphore.wait(10); }), 0x3101002);
    EXPECT_FALSE(semaphore.tryWait(5));
}

TEST(Semaphore, SignalFromAnotherThreadReleasesAWaiter)
{
    SemaphoreC semaphore(1, 0);
    std::thread signaller([&] { semaphore.signal(); });
    // A negative timeout waits without limit. If the signal comes first, its token is kept, so
    // either order of the threads ends the wait.
    EXPECT_TRUE(semaphore.tryWait(-1));
    signaller.join();
}

TEST(Semaphore, WaitIsAnInterruptionPoint)
{
    SemaphoreC semaphore(1, 0);
    std::atomic<bool> interrupted{false};
    boost::thread waiter([&] {
        try {
            semaphore.tryWait(-1);
        } catch (const boost::thread_interrupted&) {
            interrupted = true;
        }
    });
    // An interruption requested before the waiter reaches tryWait stays pending until its next
    // interruption point, so no synchronisation is needed here. It takes a boost::thread, as
    // std::thread has no interrupt.
    waiter.interrupt();
    waiter.join();
    EXPECT_TRUE(interrupted);
}

TEST(Event, AutomaticResetReleasesOneWait)
{
    EventC event(false, false);
    event.setEvent();
    EXPECT_EQ(event.waitNoException(0), RC_OK);
    EXPECT_EQ(event.waitNoException(0), RC_TIMEOUT);
    EventC initiallySet(false, true);
    EXPECT_EQ(initiallySet.waitNoException(0), RC_OK);
    EXPECT_EQ(initiallySet.waitNoException(1), RC_TIMEOUT);
}

TEST(Event, ManualResetReleasesEveryWaitUntilReset)
{
    EventC event(true, false);
    event.setEvent();
    EXPECT_EQ(event.waitNoException(0), RC_OK);
    EXPECT_EQ(event.waitNoException(0), RC_OK);
    // On an event that is already set, a negative timeout returns at once.
    EXPECT_EQ(event.waitNoException(-5), RC_OK);
    event.resetEvent();
    EXPECT_EQ(event.waitNoException(0), RC_TIMEOUT);
}

TEST(Event, ManualResetWakesAllWaiters)
{
    EventC event(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.waitNoException(-1) == RC_OK) {
                ++released;
            }
        });
    }
    // Some waiters may not have started waiting yet. With manual reset the event stays set, so
    // they pass as well.
    event.setEvent();
    for (std::thread& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 3);
}

TEST(Event, WaitThrowsTheTimeoutCode)
{
    EventC event(false, false);
    EXPECT_EQ(lockingCode([&] { event.wait(5); }), RC_TIMEOUT);
    event.setEvent();
    EXPECT_EQ(lockingCode([&] { event.wait(5); }), 0);
}

TEST(ReaderWriterLock, ReadersExcludeWritersUntilAllLeft)
{
    ReaderWriterLockC rw;
    rw.enterRead();
    // This thread enters and ends without leaving. The main thread calls exitRead for both, so
    // leaving is not tied to the thread that entered.
    std::thread secondReader([&] { rw.enterRead(); });
    secondReader.join();
    EXPECT_FALSE(rw.tryEnterWrite());
    EXPECT_FALSE(rw.isWriteLockActive()); // two readers inside
    rw.exitRead();
    // With exactly one reader inside this answers true, although no writer has entered; with two
    // it was false.
    EXPECT_TRUE(rw.isWriteLockActive());
    EXPECT_FALSE(rw.tryEnterWrite());
    rw.exitRead();
    EXPECT_TRUE(rw.tryEnterWrite());
    // The thread that holds the write side is itself refused, for reading and for a second write.
    EXPECT_FALSE(rw.tryEnterRead());
    EXPECT_FALSE(rw.getTryWriteLock().checkForAcquire());
    rw.exitWrite();
    // A successful checkForAcquire takes the lock, hence the release that follows.
    EXPECT_TRUE(rw.getTryReadLock().checkForAcquire());
    rw.getTryReadLock().release();
}

TEST(ReaderWriterLock, LockViewsForwardToTheLock)
{
    ReaderWriterLockC rw;
    rw.getWriteLock().acquire();
    bool readTaken = true;
    std::thread reader([&] { readTaken = rw.tryEnterRead(); });
    reader.join();
    EXPECT_FALSE(readTaken);
    rw.getWriteLock().release();
    rw.getReadLock().acquire();
    EXPECT_TRUE(rw.isWriteLockActive());
    rw.getReadLock().release();
    EXPECT_TRUE(rw.tryEnterWrite());
    rw.exitWrite();
}

TEST(LoggingLockDecorator, LogsEveryAcquireAndRelease)
{
    BSS::DBG::DbgLogFileC log("lock-decorator-test");
    CaptureScope capture("lock-decorator-test", BSS::DBG::LEVEL_ALL);
    MutexC mutex;
    LoggingLockDecoratorC decorated(mutex, log, "the mutex");
    EXPECT_EQ(decorated.acquire(), 0);
    // Tries the wrapped mutex from another thread, which shows that the decorator really acquired
    // it and did not merely log. Starting from true, the result can become false only through a
    // failed tryLock.
    EXPECT_FALSE([&] {
        bool taken = true;
        std::thread t([&] { taken = mutex.tryLock(); });
        t.join();
        return taken;
    }());
    decorated.release();
    EXPECT_EQ(capture.consumer().lines(),
              (std::vector<std::string>{"acquiring the mutex\n", "the mutex acquired\n",
                                        "releasing the mutex\n", "the mutex released\n"}));
    // The line before each operation has level 2 and the one after it level 3.
    EXPECT_EQ(capture.consumer().levels(), (std::vector<int>{2, 3, 2, 3}));
}
