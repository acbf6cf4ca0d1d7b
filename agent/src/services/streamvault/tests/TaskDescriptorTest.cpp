/*
 * Pins down the contract of the worker behind a descriptor: a notification buys one pass over the
 * tasks, timer firings are counted, tasks share one thread, and destruction finalizes them. Small
 * task classes record what happened to them, and the tests poll those records because the passes
 * run on another thread. The descriptor takes plain pointers to its tasks, so it has to be
 * destroyed before them; the tests therefore declare it after the tasks or reset it by hand.
 */
#include "Rig.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>
#include <thread>
#include <vector>

namespace vault_test {
namespace {

// Blocks its first run until released, so that notifications pile up meanwhile.
class GateTask : public arvolt::ITask
{
public:
    void run() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++runs;
        entered_ = true;
        changed_.notify_all();
        // Waiting releases the mutex, so waitEntered() and open() can get in. Once open_ is set it
        // stays set, and later runs pass straight through.
        changed_.wait(lock, [this] { return open_; });
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::atomic<int> runs{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// Counts its runs and finalizations and notes the threads it ran on.
class CountingTask : public arvolt::ITask
{
public:
    void run() override
    {
        // Marks the span of a run, so that a finalize() on another thread can notice that it came
        // too early.
        inRun = true;
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // Counted after the thread id is stored, so whoever sees the new count also finds the id
        // in the set.
        ++runs;
        inRun = false;
    }
    void finalize() override
    {
        // Once set, the flag stays set, so a later proper finalize() cannot hide an early one.
        finalizedWhileRunning = finalizedWhileRunning || inRun;
        ++finalized;
    }
    std::atomic<int> runs{0};
    std::atomic<int> finalized{0};
    std::atomic<bool> inRun{false};
    std::atomic<bool> finalizedWhileRunning{false};
    std::mutex mutex;
    std::set<std::thread::id> threads;
};

TEST(TaskDescriptor, EveryNotifyOwesOnePass)
{
    CapturedLogger log("VaultPasses");
    GateTask gate;
    CountingTask counter;
    arvolt::TaskDescriptor descriptor(log.logger);
    descriptor.addTask(&gate);
    descriptor.addTask(&counter);
    descriptor.notify();
    // From here on the worker is known to be inside the first pass, so the following five
    // notifications arrive while it is busy.
    gate.waitEntered();
    for (int i = 0; i < 5; ++i)
        descriptor.notify();
    gate.open();
    // One notification before the gate and five during it make 6 passes; merging the five into one
    // would give 2. The gate comes first in each pass, so its count is complete once the counter's
    // is.
    ASSERT_TRUE(waitUntil([&] { return counter.runs == 6; }));
    EXPECT_EQ(gate.runs, 6);
}

// Notifiers race the worker going to sleep and waking up: no notification is lost.
TEST(TaskDescriptor, NotifiesFromManyThreadsAllGetTheirPass)
{
    CapturedLogger log("VaultRacingNotifies");
    CountingTask counter;
    arvolt::TaskDescriptor descriptor(log.logger);
    descriptor.addTask(&counter);
    constexpr int threads = 4;
    constexpr int rounds = 2000;
    std::vector<std::thread> notifiers;
    for (int t = 0; t < threads; ++t)
        notifiers.emplace_back([&descriptor, t] {
            for (int i = 0; i < rounds; ++i) {
                descriptor.notify();
                // Now and then a pause that lets the worker run dry and sleep.
                if ((i + t) % 64 == 0)
                    std::this_thread::yield();
            }
        });
    for (auto& notifier : notifiers)
        notifier.join();
    // Exactly 4 * 2000 = 8000 passes are expected; a lost wake-up would leave the count short
    // until the wait gives up.
    EXPECT_TRUE(waitUntil([&] { return counter.runs == threads * rounds; })) << counter.runs;
}

TEST(TaskDescriptor, TimerTaskRunsOncePerFiring)
{
    CapturedLogger log("VaultFirings");
    CountingTask wrapped;
    PassProbe probe;
    arvolt::TaskDescriptor descriptor(log.logger);
    descriptor.addTask(&probe.start);
    descriptor.addTask(&probe.end);
    {
        arvolt::TimerTask::Ptr timerTask(new arvolt::TimerTask(&wrapped, descriptor));
        // Two firings are owed now. Each clearExecute() takes back one, so executeSet() is still
        // true after the first and false after the second.
        timerTask->run();
        timerTask->run();
        EXPECT_TRUE(timerTask->executeSet());
        timerTask->execute();
        timerTask->clearExecute();
        EXPECT_TRUE(timerTask->executeSet());
        timerTask->execute();
        timerTask->clearExecute();
        EXPECT_FALSE(timerTask->executeSet());
        // Clearing with nothing owed must leave the count at zero and not wrap it round.
        timerTask->clearExecute();
        EXPECT_FALSE(timerTask->executeSet());
        EXPECT_EQ(wrapped.runs, 2);
        EXPECT_EQ(wrapped.finalized, 0);
    }
    // The wrapped task is finalized when the timer task is released at the end of the scope, not
    // after its runs.
    EXPECT_EQ(wrapped.finalized, 1);
}

TEST(TaskDescriptor, PeriodicTaskRunsOnTheWorker)
{
    CapturedLogger log("VaultPeriodic");
    CountingTask plain;
    CountingTask periodic;
    arvolt::TaskDescriptor descriptor(log.logger);
    descriptor.addTask(&plain);
    descriptor.addTimerTask(&periodic, 5);
    // Nobody calls notify() here, so the plain task's runs show that a timer firing causes a pass
    // for the other tasks as well.
    ASSERT_TRUE(waitUntil([&] { return periodic.runs >= 3 && plain.runs >= 3; }));
    // The worker may still be inserting ids, so both sets are read under their locks. The locks
    // are declared after the descriptor and so are released before its destructor has to wait for
    // the worker.
    std::lock_guard<std::mutex> a(plain.mutex);
    std::lock_guard<std::mutex> b(periodic.mutex);
    EXPECT_EQ(plain.threads, periodic.threads);
    EXPECT_EQ(plain.threads.size(), 1u);
}

TEST(TaskDescriptor, StreamsOfOneDescriptorShareItsThread)
{
    Rig rig;
    arvolt::HistoryStream otherSource(rig.types.value, 1);
    auto otherStorage = std::make_shared<arvolt::MemoryStreamStorage>(rig.types.value, 0, rig.log.logger);
    arvolt::BufferedStream other(rig.log.logger, "Other", otherSource, rig.observed, rig.descriptor.get(),
                                 otherStorage);
    // The second stream has its own source and storage but shares the rig's descriptor and
    // observed stream, so one setActive() covers both.
    rig.descriptor->addTask(&other);
    std::thread::id first;
    std::thread::id second;
    rig.recorder.onEachCall([&] { first = std::this_thread::get_id(); });
    Recorder otherRecorder;
    otherRecorder.onEachCall([&] { second = std::this_thread::get_id(); });
    other.subscribe(otherRecorder.subscription());

    Rig separate;
    std::thread::id third;
    separate.recorder.onEachCall([&] { third = std::this_thread::get_id(); });

    rig.setActive(true);
    separate.setActive(true);
    rig.pushSource(1);
    otherSource.pushNew(rig.types.valueSample(2), CallerId());
    separate.pushSource(3);
    // The thread ids are compared only after each recorder has counted its call, as the workers
    // write them.
    ASSERT_TRUE(waitUntil([&] {
        return rig.recorder.count() == 1 && otherRecorder.count() == 1 && separate.recorder.count() == 1;
    }));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, third);
    EXPECT_NE(first, std::this_thread::get_id());
    // Stops the worker while "other" and its recorder still exist. They were declared after the
    // rig and would otherwise be destroyed before its descriptor.
    rig.descriptor.reset();
}

TEST(TaskDescriptor, DestructionJoinsTheWorkerAndFinalizesEveryTask)
{
    CapturedLogger log("VaultFinalize");
    CountingTask first;
    CountingTask second;
    CountingTask periodic;
    {
        arvolt::TaskDescriptor descriptor(log.logger);
        descriptor.addTask(&first);
        descriptor.addTask(&second);
        descriptor.addTimerTask(&periodic, 1);
        ASSERT_TRUE(waitUntil([&] { return periodic.runs >= 1; }));
        // Leaves passes pending when the scope ends. How many of them still run is left open; the
        // test asks that each task be finalized exactly once and that neither plain task be
        // finalized during a run.
        for (int i = 0; i < 20; ++i)
            descriptor.notify();
    }
    EXPECT_EQ(first.finalized, 1);
    EXPECT_EQ(second.finalized, 1);
    EXPECT_EQ(periodic.finalized, 1);
    EXPECT_FALSE(first.finalizedWhileRunning);
    EXPECT_FALSE(second.finalizedWhileRunning);
}

TEST(TaskDescriptor, AFailingTaskIsLoggedAndTheOthersRun)
{
    class Failing : public arvolt::ITask
    {
    public:
        void run() override { throw std::runtime_error("task broke"); }
    };
    CapturedLogger log("VaultFailingTask");
    Failing failing;
    CountingTask after;
    arvolt::TaskDescriptor descriptor(log.logger);
    // The failing task is added first, so its exception comes before the counter's turn in both
    // passes.
    descriptor.addTask(&failing);
    descriptor.addTask(&after);
    descriptor.notify();
    descriptor.notify();
    ASSERT_TRUE(waitUntil([&] { return after.runs == 2; }));
    // Two passes must give two errors: the failing task stays in the list and is tried again.
    ASSERT_TRUE(waitUntil([&] { return log.capture->count(Poco::Message::PRIO_ERROR) == 2; }));
    EXPECT_NE(log.capture->texts(Poco::Message::PRIO_ERROR)[0].find("task broke"), std::string::npos);
}

} // namespace
} // namespace vault_test
