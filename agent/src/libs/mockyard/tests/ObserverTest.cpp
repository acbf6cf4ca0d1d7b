/*
 * Checks both waits of the observer, on a semaphore and on a condition variable, and where
 * resource files are looked up. Writer threads change a state under the fixture's mutex and signal
 * it, while the test thread waits with a predicate. Waits expected to succeed get 30 seconds so
 * that a slow machine does not fail them; those that must run out get 50 ms or less.
 */
#include <arvolt/mockyard/Observer.h>
#include <arvolt/mockyard/TestHelper.h>

#include <Poco/Path.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using arvolt::testHelper::Observer;

struct ObserverTest : ::testing::Test
{
    Poco::Mutex mutex;
    Poco::Semaphore semaphore{0, 10};
    int state = 0;
    Observer observer;

    // Sets the state under the mutex and announces it, from another thread.
    std::thread announce(std::vector<int> states)
    {
        return std::thread([this, states] {
            for (int s : states) {
                {
                    Poco::Mutex::ScopedLock lock(mutex);
                    state = s;
                }
                // The signal follows the change, so a waiter woken by it finds this state or a
                // later one.
                semaphore.set();
            }
        });
    }
};

TEST_F(ObserverTest, ReturnsTrueOnceAnAnnouncedStateMatches)
{
    // The waiter may wake for 1 or 2 first and must then go on waiting; a fast writer may have
    // reached 3 by the first wake-up.
    std::thread writer = announce({1, 2, 3});
    EXPECT_TRUE(observer.waitForSemaphore(
        mutex, semaphore, [this] { return state == 3; }, 30000));
    writer.join();
}

TEST_F(ObserverTest, ReturnsFalseWhenNoSignalComesOrTheStateNeverMatches)
{
    EXPECT_FALSE(observer.waitForSemaphore(
        mutex, semaphore, [this] { return state == 1; }, 50));
    std::thread writer = announce({2, 2});
    // Joining first makes both signals pending before the wait starts. Each is used for one
    // evaluation, then the time runs out, which gives exactly 2.
    writer.join();
    int evaluations = 0;
    EXPECT_FALSE(observer.waitForSemaphore(
        mutex, semaphore, [&] { return ++evaluations, state == 1; }, 50));
    EXPECT_EQ(evaluations, 2);
}

TEST_F(ObserverTest, ANonPositiveTimeOutReturnsAtOnceWithoutLookingAtTheState)
{
    // With a signal ready, an attempt to wait would succeed and evaluate the condition, so the
    // checks below prove that none was made.
    semaphore.set();
    for (int timeout : {0, -5}) {
        bool evaluated = false;
        EXPECT_FALSE(observer.waitForSemaphore(
            mutex, semaphore, [&] { return evaluated = true; }, timeout));
        EXPECT_FALSE(evaluated);
    }
    // The pending signal was left alone.
    EXPECT_TRUE(semaphore.tryWait(0));
}

TEST_F(ObserverTest, AnEmptyConditionThrowsAndLeavesTheMutexFree)
{
    // The pending signal makes the observer get as far as calling the empty function, with the
    // mutex held.
    semaphore.set();
    EXPECT_THROW(observer.waitForSemaphore(mutex, semaphore, std::function<bool()>(), 1000),
                 std::bad_function_call);
    std::atomic<bool> locked{false};
    // Another thread has to try, because Poco::Mutex is recursive: this thread could lock it again
    // even if it were still held.
    std::thread other([&] {
        if (mutex.tryLock()) {
            locked = true;
            mutex.unlock();
        }
    });
    other.join();
    EXPECT_TRUE(locked);
}

// A state behind a condition variable, as a thread announces it.
struct ConditionTest : ::testing::Test
{
    Poco::Mutex mutex;
    Poco::Condition condition;
    bool ready = false;
    Observer observer;
};

TEST_F(ConditionTest, TrueOnceASignalledStateHolds)
{
    std::atomic<bool> stop{false};
    std::thread writer([this, &stop] {
        {
            Poco::Mutex::ScopedLock lock(mutex);
            // Set once before the first broadcast, so any signal the waiter sees finds the
            // predicate true.
            ready = true;
        }
        // Signals until the waiter saw one: a signal before the wait began would be lost.
        while (!stop) {
            condition.broadcast();
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(observer.waitForCondition(
        mutex, condition, [this] { return ready; }, 30000));
    // The writer broadcasts until told to stop, so the join would hang without this.
    stop = true;
    writer.join();
}

TEST_F(ConditionTest, WhenTheTimeIsUpThePredicateIsAskedOnceMore)
{
    // Holds all along but is never signalled: only the final check sees it.
    ready = true;
    EXPECT_TRUE(observer.waitForCondition(
        mutex, condition, [this] { return ready; }, 50));
    for (bool value : {true, false}) {
        ready = value;
        int evaluations = 0;
        // A time-out of 0 skips the waiting loop, so the single evaluation is the final check and
        // its value is the result.
        EXPECT_EQ(observer.waitForCondition(
                      mutex, condition, [&] { return ++evaluations, ready; }, 0),
                  value);
        EXPECT_EQ(evaluations, 1);
    }
    ready = false;
    EXPECT_FALSE(observer.waitForCondition(
        mutex, condition, [this] { return ready; }, 50));
}

TEST_F(ConditionTest, AnEmptyPredicateThrowsAndLeavesTheMutexFree)
{
    // With no time to wait, the empty predicate is called in the final check, and the scoped lock
    // has to free the mutex as the exception passes.
    EXPECT_THROW(observer.waitForCondition(mutex, condition, std::function<bool()>(), 0),
                 std::bad_function_call);
    std::atomic<bool> locked{false};
    std::thread other([&] {
        if (mutex.tryLock()) {
            locked = true;
            mutex.unlock();
        }
    });
    other.join();
    EXPECT_TRUE(locked);
}

TEST(TestHelper, ResourcesLieBesideTheExecutable)
{
    char buffer[4096];
    // readlink adds no terminator, so the string below is built from the returned length.
    ssize_t const length = readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    Poco::Path const exe(std::string(buffer, static_cast<std::size_t>(length)));
    EXPECT_EQ(arvolt::testHelper::getResourcePath("config/a.xml"),
              exe.parent().toString() + "Resources/config/a.xml");
    // An empty name gives the resource folder itself, with its trailing slash.
    EXPECT_EQ(arvolt::testHelper::getResourcePath(""), exe.parent().toString() + "Resources/");
}

} // namespace
