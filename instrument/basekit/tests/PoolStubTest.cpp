/*
 * Runs command task pool stubs on real worker threads and checks execution order, priority,
 * capacity, stopping and restarting, then how a task provider behaves with and without a pool. A
 * posted message waits in the stub's queue until the stub passes it to ThreadPool through
 * ExecMessage, and a worker then executes it. With two workers a stub could run two messages at
 * once, so OrderCommand records both the sequence and any overlap. Tests poll that record with
 * waitUntil before they stop the stub, because the calls arrive on other threads.
 */
#include "testsupport/LogCapture.h"
#include "testsupport/Wait.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTask.h"
#include "Bss/Bss_Tsk/BSS_TSK_CommandTaskPoolStub.h"
#include "Bss/Bss_Tsk/BSS_TSK_TaskProvider.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace BSS::TSK;
using testsupport::CaptureScope;
using testsupport::Gate;
using testsupport::waitUntil;

namespace {

// A small pool of worker threads behind the pool interface: each handed message runs once on one of them.
class ThreadPool : public CommandTaskPoolI
{
public:
    explicit ThreadPool(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] { work(); });
        }
    }
    // Ends the workers without losing work: they return only once the queue is empty, so messages
    // queued before this point still run. Joining is required because destroying a joinable
    // std::thread terminates the program.
    ~ThreadPool() override
    {
        {
            // The flag changes under the mutex so that a worker cannot test the wait condition,
            // miss the change and then sleep through the notification.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    // Offers no task of its own; the provider test relies on this null coming back.
    CommandTaskI* GetTask(const std::string&, int, bool) override { return nullptr; }
    // Counts without touching the pointer, which lets the provider test pass an address that is
    // not a real task.
    void ReleaseTask(CommandTaskI*) override { ++released; }
    void ExecMessage(const CommandTaskMessageC& msg) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(msg);
        }
        m_wake.notify_one();
    }
    bool isRunning() override { return true; }
    void MessageFinished() override { ++finished; }
    // Counts messages no worker has taken yet; one that is being executed has already left the
    // queue.
    int getQueueSize() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_queue.size());
    }
    bool isPoolDisabled() override { return disabled; }

    // Atomic because messages finish on worker threads while the test thread reads the count.
    std::atomic<int> finished{0};
    std::atomic<int> released{0};
    bool disabled = false;

private:
    void work()
    {
        for (;;) {
            // Declared inside the loop so that the worker's copy is destroyed before it waits for
            // the next message.
            CommandTaskMessageC msg;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
                // The wait ends on a message or on m_ending, so an empty queue here can only mean
                // shutdown. With m_ending set and two messages left, both are still taken before
                // the workers return.
                if (m_queue.empty()) {
                    return;
                }
                msg = m_queue.front();
                m_queue.pop_front();
            }
            // Runs outside the lock, so the other worker can take a message meanwhile and code
            // called from here may enter ExecMessage without deadlocking on m_mutex.
            msg.execute();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CommandTaskMessageC> m_queue;
    bool m_ending = false;
    std::vector<std::thread> m_threads;
};

// Records the order of its calls and whether two ever overlapped.
class OrderCommand : public CommandC
{
public:
    void execute(Param0T param, int, int, const boost::shared_ptr<MsgObjectI>&) override
    {
        // exchange returns the previous value: true means another call has set the flag and has
        // not yet reached the reset at the end.
        if (m_inside.exchange(true)) {
            overlapped = true;
        }
        // A negative value parks the call at the gate, which lets a test keep the stub busy while
        // it fills the queue behind it. The value is recorded after the gate opens.
        if (param.value < 0) {
            gate.wait();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_order.push_back(param.value);
        }
        // Gives other threads a chance to run while m_inside is still set, making a forbidden
        // overlap more likely to show.
        std::this_thread::yield();
        m_inside = false;
    }
    // Returns a copy taken under the mutex, so tests can poll it while workers are still
    // appending.
    std::vector<int> order()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order;
    }
    std::atomic<bool> overlapped{false};
    Gate gate;

private:
    std::atomic<bool> m_inside{false};
    std::mutex m_mutex;
    std::vector<int> m_order;
};

Param0T valued(int value)
{
    Param0T param;
    param.value = value;
    return param;
}

// A message as the stub's own posts build it, for queueing with AddMsg directly.
CommandTaskMessageC commandMessage(const boost::shared_ptr<CommandTaskPoolStubC>& stub, CommandC* command,
                                   int value)
{
    CommandTaskMessageC msg(stub->allocateCommandTaskMessageId());
    msg.setCmdClient(command);
    msg.setPoolStub(stub);
    msg.setArguments(valued(value), 0, 0, {});
    return msg;
}

// A failed ASSERT returns from this helper alone; the calling test continues with its next
// statement.
void stopAndWait(CommandTaskPoolStubC& stub)
{
    stub.stop(0);
    ASSERT_TRUE(stub.waitForStop(5000));
}

} // namespace

TEST(PoolStub, MessagesOfOneStubNeverOverlapAndKeepQueueOrder)
{
    ThreadPool pool(2);
    // The 200 is the queue limit, as the test with a limit of 2 shows. It holds the 100 posts even
    // if no worker has run yet, so no request can be refused for lack of room.
    auto stub = boost::make_shared<CommandTaskPoolStubC>("PoolStubOrder", &pool, 0, 200, false, false);
    OrderCommand command;
    stub->start(0);
    EXPECT_EQ(CommandTaskPoolStubC::eIdle, stub->getStubState());
    std::vector<int> expected;
    for (int i = 1; i <= 100; ++i) {
        ASSERT_EQ(RC_OK, stub->requestExecution(valued(i), &command, 0, 0, {}));
        expected.push_back(i);
    }
    // Waiting for the hundredth entry first keeps the result independent of what a stop does with
    // messages still queued.
    ASSERT_TRUE(waitUntil([&] { return command.order().size() == 100; }));
    stopAndWait(*stub);
    EXPECT_EQ(expected, command.order());
    EXPECT_FALSE(command.overlapped.load());
    // Read after the stop has completed: the count matches the 100 requests, so the stop itself
    // must not add to it.
    EXPECT_EQ(100, pool.finished.load());
    EXPECT_EQ(CommandTaskPoolStubC::eInit, stub->getStubState());
}

TEST(PoolStub, HighPriorityOvertakesUnlessPrioritiesAreOff)
{
    for (const bool noPriorities : {false, true}) {
        SCOPED_TRACE(noPriorities);
        ThreadPool pool(2);
        auto stub =
            boost::make_shared<CommandTaskPoolStubC>("PoolStubPrio", &pool, 0, 16, noPriorities, false);
        OrderCommand command;
        stub->start(0);
        ASSERT_TRUE(stub->AddMsg(commandMessage(stub, &command, -1), false)); // held in the pool
        // The first message must have left the queue before more are added. Otherwise the
        // high-priority 100 could overtake -1, and the queue size below could be 4 instead of 3.
        command.gate.waitEntered();
        ASSERT_TRUE(stub->AddMsg(commandMessage(stub, &command, 1), false));
        ASSERT_TRUE(stub->AddMsg(commandMessage(stub, &command, 2), false));
        ASSERT_TRUE(stub->AddMsg(commandMessage(stub, &command, 100), true));
        EXPECT_EQ(3, stub->GetTaskQueueSize());
        // Has to come before the stop and before the pool is destroyed, since a worker is blocked
        // at the gate and could not be joined.
        command.gate.open();
        ASSERT_TRUE(waitUntil([&] { return command.order().size() == 4; }));
        stopAndWait(*stub);
        // With priorities on, 100 passes the waiting 1 and 2 but not -1, which is already
        // executing. With priorities off, the high-priority flag has no effect and posting order
        // stays.
        EXPECT_EQ(noPriorities ? (std::vector<int>{-1, 1, 2, 100}) : (std::vector<int>{-1, 100, 1, 2}),
                  command.order());
    }
}

TEST(PoolStub, StopAndWaitAndAStubNeverStarted)
{
    ThreadPool pool(2);
    auto never = boost::make_shared<CommandTaskPoolStubC>("PoolStubIdle", &pool, 0, 4, false, false);
    never->stop(0);
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_READY, never->getSysComponentState());
    EXPECT_EQ(0, never->GetTaskQueueSize()) << "no stop message for a stub that never ran";
    // A limit of 0 allows no waiting, so the answer is true because nothing is running.
    EXPECT_TRUE(never->waitForStop(0));

    auto stub = boost::make_shared<CommandTaskPoolStubC>("PoolStubStop", &pool, 0, 4, false, false);
    stub->start(0);
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_RUNNING, stub->getSysComponentState());
    stub->stop(0);
    EXPECT_TRUE(stub->waitForStop(5000));
    EXPECT_EQ(CommandTaskPoolStubC::eInit, stub->getStubState());
    EXPECT_EQ(SysComponentC::COMPCONT_STATE_READY, stub->getSysComponentState());

    // Started again, it runs new work.
    OrderCommand command;
    // A stopped stub is back in eInit and accepts a new start; the request after it shows that
    // messages flow again, not just that the state changes.
    stub->start(0);
    ASSERT_EQ(RC_OK, stub->requestExecution(valued(5), &command, 0, 0, {}));
    ASSERT_TRUE(waitUntil([&] { return command.order().size() == 1; }));
    stopAndWait(*stub);
}

TEST(PoolStub, FullQueueRefusesAndFunctionPostsAreReported)
{
    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    ThreadPool pool(1);
    auto stub = boost::make_shared<CommandTaskPoolStubC>("PoolStubFull", &pool, 0, 2, false, false);
    OrderCommand command;
    // The stub has not been started, so posts stay in the queue. With a limit of 2 the first two
    // are accepted, the third gets RC_FAILED, and the refusal writes no error line.
    EXPECT_EQ(RC_OK, stub->requestExecution(valued(1), &command, 0, 0, {}));
    EXPECT_EQ(RC_OK, stub->requestExecution(valued(2), &command, 0, 0, {}));
    EXPECT_EQ(RC_FAILED, stub->requestExecution(valued(3), &command, 0, 0, {}));
    EXPECT_EQ(2, stub->getQueueSize());
    EXPECT_TRUE(capture.consumer().lines().empty());

    // A function carries no command client: reported, queued all the same, and run once started.
    stub->ClearTaskQueue();
    std::atomic<int> ran{0};
    EXPECT_EQ(RC_OK, stub->requestExecution([&] { ++ran; }));
    // GCC expands NULL to __null, so the text searched for is the asserted expression after macro
    // expansion.
    EXPECT_NE(std::string::npos, capture.consumer().all().find("rMsg.pCmdClient != __null"));
    stub->start(0);
    ASSERT_TRUE(waitUntil([&] { return ran.load() == 1; }));
    ASSERT_EQ(RC_OK, stub->requestExecution(valued(9), &command, 0, 0, {}));
    // Exactly one entry is expected, for the 9: the cleared messages 1 and 2 must never have
    // reached the command.
    ASSERT_TRUE(waitUntil([&] { return command.order().size() == 1; })) << "the stub is idle again";
    stopAndWait(*stub);
    EXPECT_FALSE(stub->isPoolDisabled());
    EXPECT_NE(nullptr, stub->getLogger());
}

TEST(TaskProvider, WithoutAPoolHandsOutNewUnstartedTasks)
{
    TaskProviderC provider;
    EXPECT_FALSE(provider.UsingTaskPool());
    for (const bool executeFirst : {false, true}) {
        CommandTaskI* task = provider.GetTask(0, "Provided", 12, 300, false, executeFirst);
        auto* commandTask = dynamic_cast<CommandTaskC*>(task);
        ASSERT_NE(nullptr, commandTask);
        EXPECT_FALSE(commandTask->isRunning());
        EXPECT_EQ(executeFirst, commandTask->getExecuteQueueBeforeStop());
        EXPECT_EQ(12, commandTask->getMaxMsgCount());
        EXPECT_EQ(std::string("Provided"), commandTask->getName());
        // Takes the pointer by reference and sets it to null, so the caller cannot go on using a
        // task it has given back.
        provider.ReleaseTask(task);
        EXPECT_EQ(nullptr, task);
    }

    ThreadPool pool(1);
    provider.SetTaskPool(&pool);
    EXPECT_TRUE(provider.UsingTaskPool());
    // A disabled pool counts as not in use although it is still set. GetTask nevertheless returns
    // null below instead of creating a CommandTaskC, and ReleaseTask still reaches the pool.
    pool.disabled = true;
    EXPECT_FALSE(provider.UsingTaskPool());
    CommandTaskI* pooled = provider.GetTask(0, "Pooled", 4, 0, false, false);
    EXPECT_EQ(nullptr, pooled);
    // Serves merely as a non-null pointer value; ThreadPool::ReleaseTask counts the call and does
    // not dereference it.
    CommandTaskI* some = reinterpret_cast<CommandTaskI*>(&pool);
    provider.ReleaseTask(some);
    EXPECT_EQ(nullptr, some);
    EXPECT_EQ(1, pool.released.load());
}
