/*
 * Checks the threading and timing helpers: locks, semaphore, intrusive list, observers, callbacks,
 * posting to command tasks, task parameters, sampling rate and system time. Where ownership or
 * blocking matters, a second thread makes the attempt, because the owner itself would be let in.
 * The command task tests park the worker on a gate so that the queue fills in a controlled way,
 * then open the gate and wait for the jobs. Callbacks report into a Target or into the global
 * g_freeCalls, and anything a posted job refers to has to outlive that job.
 */
#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_Task.h"
#include "MAL_TSK_Mutex.h"
#include "Mal/Mal_Tim/MAL_TIM_Rate.h"
#include "Mal/Mal_Tim/MAL_TIM_SysTime.h"
#include "Mal/Mal_Tsk/MAL_TSK_CommandTask.h"
#include "Mal/Mal_Tsk/MAL_TSK_List.h"
#include "Mal/Mal_Tsk/MAL_TSK_ObserverCommand.h"
#include "Mal/Mal_Tsk/MAL_TSK_Semaphore.h"
#include "Mal/Mal_Tsk/MAL_TSK_Task.h"
#include "testsupport/AssertRecorder.h"
#include "testsupport/RunningCommandTask.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace MAL::TSK;
using testsupport::AssertRecorder;
using testsupport::RunningCommandTask;
using testsupport::waitUntil;

TEST(MalMutex, RecursiveForItsOwnerAndRefusedToOthersUntilFullyReleased)
{
    MutexC mutex;
    ASSERT_TRUE(mutex.acquire(0));
    ASSERT_TRUE(mutex.acquire(0));
    // Tries from a new thread, since the owner's own acquire would succeed. The thread that got
    // the mutex also gives it back, and get() waits for it, so no attempt overlaps the next step.
    auto otherTry = [&mutex] {
        return std::async(std::launch::async,
                          [&mutex] {
                              const bool got = mutex.acquire(0);
                              if (got) {
                                  mutex.release();
                              }
                              return got;
                          })
            .get();
    };
    // Two acquires need two releases: after the first release the depth is still 1 and the other
    // thread is refused.
    EXPECT_FALSE(otherTry());
    mutex.release();
    EXPECT_FALSE(otherTry());
    mutex.release();
    EXPECT_TRUE(otherTry());
}

TEST(MalReaderWriterLock, LastReaderOnAnotherThreadReleasesForTheWriter)
{
    ReaderWriterLockC lock;
    lock.enterRead();
    // This reader's thread has ended before the lock is used again, so its read entry has to count
    // without a living thread behind it.
    std::thread([&lock] { lock.enterRead(); }).join();
    lock.exitRead();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.enterWrite();
        written = true;
        lock.exitWrite();
    });
    // The second reader is still inside: the writer must not get in.
    EXPECT_FALSE(written.load());
    // A third thread gives up the read entry made by another one. That takes the reader count to
    // zero and lets the waiting writer in; if exits were tied to the entering thread, the join
    // below would hang.
    std::thread([&lock] { lock.exitRead(); }).join();
    writer.join();
    EXPECT_TRUE(written.load());
}

TEST(MalSemaphore, BinaryTokens)
{
    SemaphoreC semaphore;
    // A new semaphore holds no token, and a timeout of 0 tests without waiting.
    EXPECT_FALSE(semaphore.wait(0));
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
    // Two signals in a row leave one token, so the second wait fails: signals are not counted.
    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(5));
}

TEST(MalGuard, HoldsTheLockForItsScope)
{
    MutexC mutex;
    {
        MutexGuardC guard(mutex);
        EXPECT_FALSE(std::async(std::launch::async, [&mutex] { return mutex.acquire(0); }).get());
    }
    EXPECT_TRUE(std::async(std::launch::async, [&mutex] {
                    const bool got = mutex.acquire(0);
                    mutex.release();
                    return got;
                }).get());
}

TEST(MalList, OrderCountAndRemoval)
{
    AssertRecorder asserts;
    ListC list;
    // Declared after the list, so the nodes are destroyed first and leave a list that still
    // exists. The next test covers the opposite order.
    NodeC a, b, c, d;
    list.add(&a);
    list.add(&c);
    // Starting from a, c, the two inserts around c give a, b, c, d.
    list.insertBefore(&c, &b);
    list.insertAfter(&c, &d);
    list.add(&b); // already in: nothing changes
    list.add(nullptr);
    ASSERT_EQ(list.getNumOfNodes(), 4u);
    std::vector<NodeC*> order;
    for (NodeC* n = list.getFirst(); n != nullptr; n = list.getNext(n)) {
        order.push_back(n);
    }
    EXPECT_EQ(order, (std::vector<NodeC*>{&a, &b, &c, &d}));
    EXPECT_EQ(list.getLast(), &d);
    EXPECT_EQ(list.getPrevious(&a), nullptr);
    b.removeFromList();
    EXPECT_EQ(list.getNext(&a), &c);
    EXPECT_EQ(b.getList(), nullptr);
    {
        // The count goes from 3 to 4 and back to 3, because a node takes itself out of its list
        // when it is destroyed.
        NodeC temporary;
        temporary.addTo(&list);
        EXPECT_EQ(list.getNumOfNodes(), 4u);
    }
    EXPECT_EQ(list.getNumOfNodes(), 3u);
    // One entry for the whole test: the null node is asserted, while adding b twice passes
    // silently.
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].text, "pNewNode");
    EXPECT_EQ(asserts.entries()[0].file, "Zodudiv/Source/Mal/Mal_Tsk/MAL_TSK_List");
    EXPECT_EQ(asserts.entries()[0].line, 112);
}

TEST(MalList, DestroyedListClearsItsNodes)
{
    // The node outlives its list, so the list has to clear the node's link or getList would return
    // a dangling pointer.
    NodeC node;
    {
        ListC list;
        list.add(&node);
    }
    EXPECT_EQ(node.getList(), nullptr);
}

namespace {

// Several observers write into one shared log, so the entries also show the order of the calls.
// The tag makes the source readable: tag 2 with id 7 is logged as 2007. The log is held by
// reference and must outlive the observer.
class RecordingObserver : public ObserverC
{
public:
    RecordingObserver(std::vector<std::pair<int, unsigned int>>& log, int tag) : m_log(log), m_tag(tag) {}
    void update(unsigned short id, unsigned int value) override
    {
        m_log.push_back({m_tag * 1000 + id, value});
    }

private:
    std::vector<std::pair<int, unsigned int>>& m_log;
    int m_tag;
};

class Target : public CommandC
{
public:
    // Stores a null pointer, so a test can tell this form from three(), which passes its pointer
    // on.
    void two(unsigned short id, unsigned int value) { calls.push_back({id, value, nullptr}); }
    void three(unsigned short id, unsigned int value, void* p) { calls.push_back({id, value, p}); }
    struct Call
    {
        unsigned short id;
        unsigned int value;
        void* pointer;
    };
    std::vector<Call> calls;
};

std::atomic<int> g_freeCalls{0};
// Adds the value, not 1, so g_freeCalls is a sum and equals the number of calls just when each
// value is 1.
void freeTwo(unsigned short, unsigned int value)
{
    g_freeCalls += static_cast<int>(value);
}

} // namespace

TEST(MalSubject, NotifiesLastAttachedFirstAndForgetsDetached)
{
    std::vector<std::pair<int, unsigned int>> log;
    SubjectC subject;
    RecordingObserver first(log, 1), second(log, 2);
    first.attach(&subject);
    second.attach(&subject);
    EXPECT_EQ(subject.getNumObservers(), 2u);
    subject.notify(7, 9);
    first.detach();
    subject.notify(8, 1);
    // Id 7 reaches the second observer before the first, and after the detach id 8 reaches the
    // second alone.
    EXPECT_EQ(log, (std::vector<std::pair<int, unsigned int>>{{2007, 9}, {1007, 9}, {2008, 1}}));
    SubjectC other;
    second.attach(&other); // moves over
    EXPECT_EQ(subject.getNumObservers(), 0u);
    EXPECT_EQ(other.getNumObservers(), 1u);
}

TEST(MalCallback, FreeAndMemberFormsAndTheObserverCommand)
{
    Target target;
    int marker = 0;
    CallbackC(&target, &Target::two).execute(1, 2, &marker);
    CallbackC(&target, &Target::three).execute(3, 4, &marker);
    // Neither this call nor the empty callback below reaches target, which is why two calls are
    // expected and not three.
    CallbackC(&target, &Target::two, 1).execute(5, 6, nullptr); // another inheritance level: not ours
    CallbackC().execute(0, 0, nullptr);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].pointer, nullptr);
    EXPECT_EQ(target.calls[1].id, 3);
    EXPECT_EQ(target.calls[1].pointer, &marker);

    // The counter is global and shared with other tests, so it starts from zero here.
    g_freeCalls = 0;
    SubjectC subject;
    ObserverCommandC command{CallbackC(&freeTwo)};
    command.attach(&subject);
    subject.notify(1, 5);
    EXPECT_EQ(g_freeCalls.load(), 5);
}

TEST(MalCommandTaskAdapter, RunsCallbacksOnTheTaskAndReportsAFullQueue)
{
    RunningCommandTask running("MalAdapter", 4);
    CommandTaskAdapterC adapter(running.task());
    Target target;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> blocked{false};
    std::thread::id taskThread;
    // Keeps the worker busy until the gate opens, so the posts below pile up in the queue and none
    // of them runs early.
    ASSERT_EQ(running.task().requestExecution(boost::function<void()>([&] {
        taskThread = std::this_thread::get_id();
        blocked = true;
        opened.wait();
    })),
              RC_OK);
    ASSERT_TRUE(waitUntil([&] { return blocked.load(); }));
    int posted = 0;
    int result = RC_OK;
    // Fills the queue until a post is refused. The refused post is not counted, and the bound of
    // 100 ends the loop if the queue never fills.
    while ((result = adapter.requestExecution(CallbackC(&target, &Target::three), 10, 20, &target)) ==
           RC_OK) {
        ++posted;
        ASSERT_LT(posted, 100);
    }
    EXPECT_EQ(result, RC_FAILED);
    gate.set_value();
    // An empty queue does not prove that its last job has finished, so the call below also waits
    // for a job of its own before target.calls is read.
    ASSERT_TRUE(waitUntil([&] { return running.task().getQueueSize() == 0; }));
    // The queue takes posts again once the worker has reported the overflow.
    ASSERT_TRUE(waitUntil([&] { return running.task().requestExecutionAndWait([] {}) == RC_OK; }));
    EXPECT_EQ(static_cast<int>(target.calls.size()), posted);
    // Reading taskThread needs no lock: the job wrote it before it set blocked, and this thread
    // has seen blocked set.
    EXPECT_NE(taskThread, std::this_thread::get_id());

    CommandGeneratorC generator(CallbackC(&target, &Target::two), &adapter);
    EXPECT_EQ(generator.generate(1, 1), RC_OK);
    ASSERT_EQ(running.task().requestExecutionAndWait([] {}), RC_OK); // the job ran before target goes
    EXPECT_EQ(static_cast<int>(target.calls.size()), posted + 1);
    // A generator without callback and task answers RC_FAILED and posts nothing.
    CommandGeneratorC unbound;
    EXPECT_EQ(unbound.generate(1, 1), RC_FAILED);
}

TEST(MalCommandGenerator, AnswersThePostResultOfAFullQueue)
{
    RunningCommandTask running("MalGenerator", 2);
    CommandTaskAdapterC adapter(running.task());
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> blocked{false};
    // opened is copied because the job may still be waking up when the test's locals go. blocked
    // can be a reference, as its one write is awaited below.
    running.task().requestExecution(boost::function<void()>([&blocked, opened] {
        blocked = true;
        opened.wait();
    }));
    ASSERT_TRUE(waitUntil([&] { return blocked.load(); }));
    SubjectC subject;
    ObserverCmdGenC observer(CallbackC(&freeTwo), &adapter);
    observer.attach(&subject);
    // The queued callbacks use freeTwo, which touches a global and none of this test's locals.
    CommandGeneratorC generator(CallbackC(&freeTwo), &adapter);
    int last = RC_OK;
    for (int i = 0; i < 10 && last == RC_OK; ++i) {
        last = generator.generate(0, 1);
    }
    EXPECT_EQ(last, RC_FAILED);
    gate.set_value();
}

namespace {
// Asks for the current task's parameters from inside a real task and keeps the answers for the
// test thread. done is set last and is atomic, so whoever sees it true also sees the other fields
// written.
class ProbeTask : public BSS::TSK::TaskC
{
public:
    ProbeTask() : BSS::TSK::TaskC(0, "MalProbe", false) {}
    // Waits here because the members main() writes to are destroyed as soon as this destructor
    // body ends.
    ~ProbeTask() override { waitForStop(-1); }
    void main() override
    {
        ok = MAL::TSK::TaskC::getCurrentTaskParameters(name, id, priority);
        expectedId = static_cast<int>(getId());
        done = true;
    }
    const char* name = nullptr;
    int id = 0;
    int priority = 0;
    // Differs from the initial id of 0, so the two cannot match unless main() has run.
    int expectedId = -2;
    bool ok = false;
    std::atomic<bool> done{false};
};
} // namespace

TEST(MalTask, CurrentTaskParameters)
{
    // The test thread is no task: the query must fail and leave the three output arguments as they
    // were.
    const char* name = "untouched";
    int id = 77, priority = 88;
    EXPECT_FALSE(MAL::TSK::TaskC::getCurrentTaskParameters(name, id, priority));
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(id, 77);
    EXPECT_EQ(priority, 88);

    ProbeTask probe;
    probe.start(0);
    ASSERT_TRUE(waitUntil([&] { return probe.done.load(); }));
    probe.waitForStop(-1);
    EXPECT_TRUE(probe.ok);
    EXPECT_STREQ(probe.name, "MalProbe");
    EXPECT_EQ(probe.id, probe.expectedId);
    EXPECT_EQ(probe.priority, -1);
}

TEST(MalRate, SamplesAtPeriodBoundaries)
{
    struct Case
    {
        unsigned int now;
        bool due;
    };
    // The calls build on each other. The first, at 150, sets the starting point; 200 reaches the
    // next multiple of 100, 250 lies in the same period, and 310 is due because 300 was passed.
    const Case cases[] = {{150, false}, {180, false}, {200, true}, {250, false}, {310, true}};
    MAL::TIM::RateC rate(100);
    for (const Case& c : cases) {
        EXPECT_EQ(rate.isNextSample(c.now), c.due) << c.now;
    }
    MAL::TIM::RateC never(0);
    // The first call sets the starting point, so the check after it shows that a period of 0 does
    // not become due.
    never.isNextSample(0);
    EXPECT_FALSE(never.isNextSample(1000));
    // After a reset the next call is a first call again: 400 would have been due after 310, but
    // now it just sets the starting point.
    rate.resetSample();
    EXPECT_FALSE(rate.isNextSample(400));
}

TEST(MalRate, PeriodNotAMultipleIsReportedAndKept)
{
    AssertRecorder asserts;
    MAL::TIM::RateC rate(75);
    // The assertion reports the odd period but does not correct it.
    EXPECT_EQ(rate.getRate(), 75u);
    ASSERT_EQ(asserts.entries().size(), 1u);
    EXPECT_EQ(asserts.entries()[0].text, "ulRate % c_ulMaxSystemRate == 0");
    EXPECT_EQ(asserts.entries()[0].line, 69);
}

TEST(MalSysTime, MonotonicAndElapsedOnLow32Bits)
{
    const long long start = MAL::TIM::SysTimeC::getSysTime();
    EXPECT_GE(MAL::TIM::SysTimeC::getElapsedSysTime(start), 0);
    EXPECT_GE(MAL::TIM::SysTimeC::getSysTime(), start);
    // A start beyond the low 32 bits of now still gives the small difference.
    const long long wrapped = start + (1LL << 32);
    // The difference is taken modulo 2^32, so the added 4294967296 drops out. A full 64-bit
    // subtraction would give a large negative number.
    EXPECT_LT(MAL::TIM::SysTimeC::getElapsedSysTime(wrapped), 1000000);
    EXPECT_GE(MAL::TIM::SysTimeC::getElapsedSysTime(wrapped), 0);
}
